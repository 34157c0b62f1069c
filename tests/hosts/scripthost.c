/* A host of the library written in C, without Qt, driven by its standard input: each line is run
 * as a line of the script language and answered with "result <n>", until "quit" (or the end of
 * the input), when main returns with whatever is drawn still on screen.
 *
 * Output: "ready" once the callback is set, "result <n>" per line, and
 * "notify <message> <id> <value>" per notification its callback receives. */
#include <uKavelo.h>

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

/* Prints one whole line at once: notifications may arrive on the library's thread. */
__attribute__((format(printf, 1, 2))) static void say(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    pthread_mutex_lock(&outputLock);
    vprintf(format, arguments);
    fflush(stdout);
    pthread_mutex_unlock(&outputLock);
    va_end(arguments);
}

static void onNotification(int32_t message, ElementID id, int32_t value, void *user)
{
    (void)user;
    say("notify %d %d %d\n", (int)message, (int)id, (int)value);
}

int main(void)
{
    if (Kavelo_SetNotifyCallback(onNotification, NULL) != KAVELO_OK)
        return 1;
    say("ready\n");
    char line[4096];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = '\0';
        if (strcmp(line, "quit") == 0)
            break;
        say("result %d\n", (int)Kavelo_ScriptCommand(line));
    }
    return 0;
}
