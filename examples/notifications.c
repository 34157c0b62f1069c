/* Draws a few elements from a plain C program and prints the notifications the library sends to
 * its callback. Build: cc notifications.c $(pkg-config --cflags --libs kavelo) */
#include <uKavelo.h>

#include <stdio.h>

/* Gives back string literals, so the caller frees nothing; a status without a case prints as "?". */
static const char *statusName(int32_t status)
{
    switch (status) {
    case KAVELO_STATUS_SET_VISIBLE_FALSE: return "SET_VISIBLE_FALSE";
    case KAVELO_STATUS_SET_VISIBLE_TRUE: return "SET_VISIBLE_TRUE";
    case KAVELO_STATUS_AUTOHIDE: return "AUTOHIDE";
    case KAVELO_STATUS_AUTOSHOW: return "AUTOSHOW";
    case KAVELO_STATUS_SET_AUTOHIDE_FALSE: return "SET_AUTOHIDE_FALSE";
    case KAVELO_STATUS_SET_AUTOHIDE_TRUE: return "SET_AUTOHIDE_TRUE";
    case KAVELO_STATUS_DELETE: return "DELETE";
    case KAVELO_STATUS_INSERT: return "INSERT";
    default: return "?";
    }
}

static void onNotification(int32_t message, ElementID id, int32_t value, void *user)
{
    /* user is the pointer handed over at registration, here main()'s count. It is raised before
       the branch, so status and mouse messages both count. */
    int *count = (int *)user;
    ++*count;
    if (message == WM_OVERLAYELEMENT_STATUSCHANGED) {
        printf("  element %d: %s\n", (int)id, statusName(value));
    } else {
        /* The coordinates come packed in value; as unsigned, a set top bit is not taken for a
           sign. */
        uint32_t position = (uint32_t)value;
        printf("  element %d: mouse message %d at %u,%u\n", (int)id, (int)message,
            Kavelo_PositionX(position), Kavelo_PositionY(position));
    }
}

int main(void)
{
    int count = 0;
    /* Registered before the first element, so that the notifications of all the calls that follow
       are counted. */
    if (Kavelo_SetNotifyCallback(onNotification, &count) != KAVELO_OK)
        return 1;

    ElementID line = Kavelo_Line(0, 0, 100, 100, 255);
    printf("line: %d\n", (int)line);
    ElementID box = Kavelo_Rectangle(200, 200, 300, 260, 65280);
    printf("rectangle: %d\n", (int)box);
    printf("fill: %d\n", (int)Kavelo_Operation(KAVELO_OP_ISFILLED, box, 1, 0, 0));
    printf("hide: %d\n", (int)Kavelo_Operation(KAVELO_OP_SETVISIBLE, box, 0, 0, 0));
    printf("script: %d\n", (int)Kavelo_ScriptCommand("ELLIPSE 10 10 50 40 16711680"));
    /* There is no symbol 7, so this shows what a refused call returns. */
    printf("refused: %d\n", (int)Kavelo_Point(5, 5, 7, 255));
    printf("delete: %d\n", (int)Kavelo_Operation(KAVELO_OP_DELETE, line, 0, 0, 0));
    printf("clear: %d\n", (int)Kavelo_Clear());

    /* Ends the use of count's address before main() returns, and keeps the next line's
       notification out of the total. */
    Kavelo_SetNotifyCallback(NULL, NULL);
    printf("after the callback stopped: %d\n", (int)Kavelo_Line(1, 1, 2, 2, 0));
    printf("notifications: %d\n", count);
    return 0;
}
