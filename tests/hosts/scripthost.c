/* A host of the library written in C, without Qt, driven by its standard input: each line is run
 * as a line of the script language and answered with "result <n>", until "quit" (or the end of
 * the input), when main returns with whatever is drawn still on screen.
 *
 * Output: "ready" once the callback is set, "result <n>" per line, and
 * "notify <message> <id> <value>" per notification its callback receives. */
#include "hostoutput.h"

#include <string.h>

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
