/* Draws a filled rectangle, a ring and a text above every window, and keeps them until Enter is
 * pressed: the elements go with the program. Without a Qt application of its own, the program
 * gets the library's own thread, which draws them.
 * Build: cc hello.c $(pkg-config --cflags --libs kavelo) */
#include <uKavelo.h>

#include <stdio.h>

int main(void)
{
    /* Colours are COLORREF values: red in the low byte, then green, then blue. */
    ElementID box = Kavelo_Rectangle(100, 100, 300, 200, 255);
    printf("rectangle: %d\n", (int)box);
    printf("filled: %d\n", (int)Kavelo_Operation(KAVELO_OP_ISFILLED, box, 1, 0, 0));
    printf("ring: %d\n", (int)Kavelo_Ellipse(320, 100, 420, 200, 65280));
    printf("text: %d\n",
        (int)Kavelo_ScriptCommand("TEXT 100 220 ''Hello'' ''Liberation Sans'' 32 1 0 16711680"));
    printf("refused: %d\n", (int)Kavelo_Point(10, 10, 7, 255)); /* no symbol 7 */
    printf("Enter ends the program.\n");
    getchar();
    return 0;
}
