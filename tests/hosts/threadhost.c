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
 *   replace             threads make and delete points while main replaces the callback, again
 *                       and again; then the threads' callbacks replace it from inside, at once
 *   live                a live overlay: 200 boxes with labels, made once, then moved and
 *                       retexted 60 times a second for three seconds
 *   exit-while-painting main calls exit() while the library's thread paints frame after frame of
 *                       large ellipses moving
 * Output: "done <notifications received> <notifications expected>" before it ends ("replaced
 * <calls> <calls of a callback already replaced>" for replace; "ready" once the boxes are made,
 * then "longest <milliseconds>", the longest frame of calls, for live); exit status 0 unless a
 * call failed. */
#include <uKavelo.h>

#include <pthread.h>
#include <sched.h>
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

/* Replacing the callback: each registration has a slot of its own, marked retired once the
 * replacing call returned. A callback called for a retired slot, or still running when it was
 * retired, is a late call. */
enum { ReplaceThreads = 3, PointsPerThread = 3000, Replacements = 3000, Slots = 64 };

struct Slot
{
    int retired;
};
static struct Slot slots[Slots];
static struct Slot inside; /* the registrations made from inside, never retired */
static long lateCalls;
static int replaceFromInside; /* set: the callbacks replace the callback themselves */
static long nextSlot;

static void onReplaceable(int32_t message, ElementID id, int32_t value, void *user);

static struct Slot *takeSlot(void)
{
    struct Slot *slot = &slots[__atomic_fetch_add(&nextSlot, 1, __ATOMIC_RELAXED) % Slots];
    __atomic_store_n(&slot->retired, 0, __ATOMIC_SEQ_CST);
    return slot;
}

static void onReplaceable(int32_t message, ElementID id, int32_t value, void *user)
{
    struct Slot *slot = user;
    (void)value;
    __atomic_add_fetch(&received, 1, __ATOMIC_RELAXED);
    if (__atomic_load_n(&slot->retired, __ATOMIC_SEQ_CST))
        __atomic_add_fetch(&lateCalls, 1, __ATOMIC_RELAXED);
    sched_yield(); /* a replacement meanwhile must wait for this call to end */
    if (__atomic_load_n(&replaceFromInside, __ATOMIC_SEQ_CST)) {
        /* Slots are not checked here: which registration replaced which is not known. */
        if (message == WM_OVERLAYELEMENT_STATUSCHANGED && id % 7 == 0)
            check(Kavelo_SetNotifyCallback(onReplaceable, &inside) == KAVELO_OK);
        return;
    }
    if (__atomic_load_n(&slot->retired, __ATOMIC_SEQ_CST))
        __atomic_add_fetch(&lateCalls, 1, __ATOMIC_RELAXED);
}

static void *makePoints(void *argument)
{
    const int offset = (int)(long)argument * 50;
    for (int i = 0; i < PointsPerThread; ++i) {
        const ElementID id = Kavelo_Point(offset + i % 500, offset + i % 300, i % 3, 0x00ff00);
        check(id >= 0);
        check(Kavelo_Operation(KAVELO_OP_DELETE, id, 0, 0, 0) == KAVELO_OK);
    }
    return NULL;
}

static int runPointMakers(void)
{
    pthread_t makers[ReplaceThreads];
    for (long i = 0; i < ReplaceThreads; ++i) {
        if (pthread_create(&makers[i], NULL, makePoints, (void *)i) != 0)
            return 0;
    }
    if (!__atomic_load_n(&replaceFromInside, __ATOMIC_SEQ_CST)) {
        struct Slot *current = takeSlot();
        check(Kavelo_SetNotifyCallback(onReplaceable, current) == KAVELO_OK);
        for (int i = 0; i < Replacements; ++i) {
            struct Slot *next = takeSlot();
            check(Kavelo_SetNotifyCallback(onReplaceable, next) == KAVELO_OK);
            __atomic_store_n(&current->retired, 1, __ATOMIC_SEQ_CST);
            current = next;
        }
    }
    for (int i = 0; i < ReplaceThreads; ++i)
        pthread_join(makers[i], NULL);
    return 1;
}

static int replaceUnderLoad(void)
{
    if (!runPointMakers())
        return 1;
    __atomic_store_n(&replaceFromInside, 1, __ATOMIC_SEQ_CST);
    check(Kavelo_SetNotifyCallback(onReplaceable, &inside) == KAVELO_OK);
    if (!runPointMakers())
        return 1;
    check(Kavelo_SetNotifyCallback(NULL, NULL) == KAVELO_OK);
    printf("replaced %ld %ld\n", __atomic_load_n(&received, __ATOMIC_RELAXED),
        __atomic_load_n(&lateCalls, __ATOMIC_RELAXED));
    return failures ? 1 : 0;
}

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

enum { LiveBoxes = 200, LiveFrames = 180 };

static int liveOverlay(void)
{
    ElementID boxes[LiveBoxes], labels[LiveBoxes];
    char text[64];
    for (int i = 0; i < LiveBoxes; ++i) {
        const int x = (i % 20) * 62, y = (i / 20) * 95;
        boxes[i] = Kavelo_Rectangle(x, y, x + 60, y + 40, 0x0000ff);
        snprintf(text, sizeof text, "box %d", i);
        labels[i] = Kavelo_Text(x, y + 42, text, "Liberation Sans", 12, 0, 0, 0x00ff00);
        check(boxes[i] >= 0 && labels[i] >= 0);
    }
    printf("ready\n");
    fflush(stdout);
    double longest = 0;
    const double start = nowMs();
    for (int frame = 1; frame <= LiveFrames; ++frame) {
        const double began = nowMs();
        for (int i = 0; i < LiveBoxes; ++i) {
            const int x = (i % 20) * 62 + frame % 3, y = (i / 20) * 95 + frame % 5;
            check(Kavelo_Operation(KAVELO_OP_MOVETO, boxes[i], x, y, 0) == KAVELO_OK);
            check(Kavelo_Operation(KAVELO_OP_MOVETO, labels[i], x, y + 42, 0) == KAVELO_OK);
            snprintf(text, sizeof text, "box %d frame %d", i, frame);
            check(Kavelo_SetText(labels[i], text) == KAVELO_OK);
        }
        const double took = nowMs() - began;
        if (took > longest)
            longest = took;
        const double next = start + frame * 1000.0 / 60;
        const double wait = next - nowMs();
        if (wait > 0) {
            struct timespec pause = { 0, (long)(wait * 1e6) };
            nanosleep(&pause, NULL);
        }
    }
    printf("longest %.0f\n", longest);
    return failures ? 1 : 0;
}

/* Large wide ellipses, each frame of calls moving every one of them, so that the library's thread
 * is painting ellipses whenever the process ends. */
static int exitWhilePainting(void)
{
    enum { Ellipses = 40 };
    ElementID ellipses[Ellipses];
    for (int i = 0; i < Ellipses; ++i) {
        ellipses[i] = Kavelo_Ellipse(10 + i * 5, 10 + i * 3, 600 - i * 5, 440 - i * 3, 0x3366cc);
        check(ellipses[i] >= 0);
        check(Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, ellipses[i], 9, 0, 0) == KAVELO_OK);
    }
    const struct timespec pause = { 0, 2 * 1000 * 1000 };
    for (int frame = 0; frame < 150; ++frame) {
        for (int i = 0; i < Ellipses; ++i)
            check(Kavelo_Operation(KAVELO_OP_MOVETO, ellipses[i], 10 + i * 5 + frame % 7,
                      10 + i * 3 + frame % 5, 0)
                == KAVELO_OK);
        nanosleep(&pause, NULL);
    }
    /* Each ellipse made posted one notification; moves post none. */
    printf("done %ld %d\n", __atomic_load_n(&received, __ATOMIC_RELAXED), (int)Ellipses);
    fflush(stdout);
    exit(failures ? 1 : 0);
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
        fprintf(stderr,
            "usage: threadhost "
            "return|exit|exit-from-thread|texts|replace|live|exit-while-painting\n");
        return 2;
    }
    if (strcmp(argv[1], "replace") == 0)
        return replaceUnderLoad();
    if (strcmp(argv[1], "live") == 0)
        return liveOverlay();
    if (Kavelo_SetNotifyCallback(onNotification, NULL) != KAVELO_OK)
        return 1;
    if (strcmp(argv[1], "texts") == 0)
        return textsFromEndedThreads();
    if (strcmp(argv[1], "exit-while-painting") == 0)
        return exitWhilePainting();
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
