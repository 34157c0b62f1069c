/* A host of the library written in C, without Qt: draws one filled rectangle and prints every
 * notification its callback receives, one line each, until it reads "quit" (or the end of its
 * input) and returns from main with the rectangle still on screen.
 *
 * Usage: chost LEFT TOP RIGHT BOTTOM COLOUR [thread]
 * With "thread" the drawing calls are made on a second thread, which ends before "ready".
 * Output: "notify <message> <id> <value>" per notification, "ready <id>" once drawn. */
#include "hostoutput.h"

#include <stdlib.h>
#include <string.h>

struct Drawing
{
    int32_t left, top, right, bottom;
    COLORREF colour;
    ElementID id;
    int32_t filled;
};

static void *draw(void *argument)
{
    struct Drawing *d = (struct Drawing *)argument;
    d->id = Kavelo_Rectangle(d->left, d->top, d->right, d->bottom, d->colour);
    d->filled = Kavelo_Operation(KAVELO_OP_ISFILLED, d->id, 1, 0, 0);
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc < 6) {
        fprintf(stderr, "usage: chost LEFT TOP RIGHT BOTTOM COLOUR [thread]\n");
        return 2;
    }
    struct Drawing drawing = { atoi(argv[1]), atoi(argv[2]), atoi(argv[3]), atoi(argv[4]),
        (COLORREF)strtoul(argv[5], NULL, 0), -1, -1 };
    if (Kavelo_SetNotifyCallback(onNotification, NULL) != KAVELO_OK)
        return 1;

    if (argc > 6 && strcmp(argv[6], "thread") == 0) {
        pthread_t worker;
        if (pthread_create(&worker, NULL, draw, &drawing) != 0)
            return 1;
        pthread_join(worker, NULL);
    } else {
        draw(&drawing);
    }
    if (drawing.id < 0 || drawing.filled != KAVELO_OK) {
        fprintf(stderr, "chost: rectangle %d, fill %d\n", (int)drawing.id, (int)drawing.filled);
        return 1;
    }
    say("ready %d\n", (int)drawing.id);

    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        if (strncmp(line, "quit", 4) == 0)
            break;
    }
    return 0;
}
