/* What the C hosts print: whole lines, one at a time, since notifications may arrive on the
 * library's thread while the host's own thread prints. */
#ifndef KAVELO_TESTS_HOSTOUTPUT_H
#define KAVELO_TESTS_HOSTOUTPUT_H

#include <uKavelo.h>

#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>

static pthread_mutex_t outputLock = PTHREAD_MUTEX_INITIALIZER;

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

/* The callback: "notify <message> <id> <value>" per notification. */
static void onNotification(int32_t message, ElementID id, int32_t value, void *user)
{
    (void)user;
    say("notify %d %d %d\n", (int)message, (int)id, (int)value);
}

#endif
