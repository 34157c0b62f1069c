/* A host of the library written in C, without Qt, whose threads call the library at once and
 * whose process then ends in one of the ways a C program ends, with its callback still set and
 * its elements still on screen (the library's own thread is painting them meanwhile).
 *
 * Usage: threadhost MODE, MODE one of
 *   return              main returns
 *   exit                main calls exit()
 *   exit-from-thread    a second thread calls exit() while main waits for it
 *   texts               threads that each make texts and end, one after another; then main
 *                       clears and makes the same texts again, and returns
 * Output: "done <notifications received> <notifications expected>" before it ends; exit status 0
 * unless a call failed. */
#include <uKavelo.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { Threads = 2, Rounds = 300 };

static long received; /* notifications, counted with atomic adds */
static long failures;

static void onNotification(int32_t message, ElementID id, int32_t value, void *user)
{
    (void)message;
    (void)id;
    (void)value;
    (void)user;
    __atomic_add_fetch(&received, 1, __ATOMIC_RELAXED);
}

static void check(int ok)
{
    if (!ok)
        __atomic_add_fetch(&failures, 1, __ATOMIC_RELAXED);
}

/* Each round makes a rectangle and an ellipse (two notifications), fills, colours, hides and
 * shows the rectangle (two), and deletes it (one); the ellipses stay. */
enum { NotificationsPerRound = 5 };

static void *work(void *argument)
{
    const int offset = (int)(long)argument * 40;
    char line[128];
    for (int round = 0; round < Rounds; ++round) {
        const int x = (round * 7) % 600 + offset;
        const int y = (round * 13) % 400 + offset;
        const ElementID id = Kavelo_Rectangle(x, y, x + 30, y + 20, 0x0000ff);
        check(id >= 0);
        check(Kavelo_Operation(KAVELO_OP_ISFILLED, id, 1, 0, 0) == KAVELO_OK);
        check(Kavelo_Operation(KAVELO_OP_SETCOLOR, id, 0x00ff00 + round, 0, 0) == KAVELO_OK);
        snprintf(line, sizeof line, "ELLIPSE %d %d %d %d 16711680", x, y + 30, x + 10, y + 40);
        check(Kavelo_ScriptCommand(line) >= 0);
        check(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 0, 0, 0) == KAVELO_OK);
        check(Kavelo_Operation(KAVELO_OP_SETVISIBLE, id, 1, 0, 0) == KAVELO_OK);
        check(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0) == KAVELO_OK);
    }
    return NULL;
}

/* extra: notifications expected beyond the workers' */
static void finish(long extra)
{
    printf("done %ld %ld\n", __atomic_load_n(&received, __ATOMIC_RELAXED),
        (long)Threads * Rounds * NotificationsPerRound + extra);
    fflush(stdout);
}

enum { TextThreads = 60, TextsPerThread = 5 };
static ElementID texts[TextThreads * TextsPerThread];

static void makeTextsOfRound(int round)
{
    for (int i = 0; i < TextsPerThread; ++i) {
        const ElementID id = Kavelo_Text(20 + i * 120, 20 + (round % 30) * 30, "made and left",
            i % 2 ? "Liberation Sans" : "No Such Font", 10 + round % 20, i % 2, 1, 0x00aa00);
        check(id >= 0);
        texts[round * TextsPerThread + i] = id;
    }
}

static void *makeTexts(void *argument)
{
    makeTextsOfRound((int)(long)argument);
    return NULL;
}

static void pause300ms(void)
{
    struct timespec pause = { 0, 300 * 1000 * 1000 };
    nanosleep(&pause, NULL);
}

/* Texts made by threads that end, then the same texts again, made by main: whatever the library
 * kept of a text's first making is painted for the second. */
static int textsFromEndedThreads(void)
{
    for (long round = 0; round < TextThreads; ++round) {
        pthread_t maker;
        if (pthread_create(&maker, NULL, makeTexts, (void *)round) != 0)
            return 1;
        pthread_join(maker, NULL);
    }
    pause300ms(); /* the library's thread paints them meanwhile */
    check(Kavelo_Clear() == KAVELO_OK);
    for (int round = 0; round < TextThreads; ++round)
        makeTextsOfRound(round);
    pause300ms();
    /* Each text: made, deleted by the clear, made again. */
    printf("done %ld %ld\n", __atomic_load_n(&received, __ATOMIC_RELAXED),
        (long)TextThreads * TextsPerThread * 3);
    return failures ? 1 : 0;
}

static void *exitNow(void *argument)
{
    (void)argument;
    check(Kavelo_Rectangle(5, 5, 50, 50, 0xff00ff) >= 0);
    finish(1);
    exit(failures ? 1 : 0);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: threadhost return|exit|exit-from-thread|texts\n");
        return 2;
    }
    if (Kavelo_SetNotifyCallback(onNotification, NULL) != KAVELO_OK)
        return 1;
    if (strcmp(argv[1], "texts") == 0)
        return textsFromEndedThreads();
    pthread_t workers[Threads];
    for (long i = 0; i < Threads; ++i) {
        if (pthread_create(&workers[i], NULL, work, (void *)i) != 0)
            return 1;
    }
    for (int i = 0; i < Threads; ++i)
        pthread_join(workers[i], NULL);

    if (strcmp(argv[1], "exit-from-thread") == 0) {
        pthread_t last;
        if (pthread_create(&last, NULL, exitNow, NULL) != 0)
            return 1;
        pthread_join(last, NULL); /* never returns: the process ends first */
        return 1;
    }
    finish(0);
    if (strcmp(argv[1], "exit") == 0)
        exit(failures ? 1 : 0);
    return failures ? 1 : 0;
}
