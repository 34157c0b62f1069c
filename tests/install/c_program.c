/* A C program built against the installed kit with pkg-config: the binding compiles as C without
 * Qt, the library links and loads, and calls give their documented results. Without a Qt
 * application the library draws on a thread of its own; its pixels are the other tests' work. */
#include <uKavelo.h>

#include <stdio.h>

static int failures = 0;

static void expect(const char *what, int32_t got, int32_t wanted)
{
    if (got != wanted) {
        fprintf(stderr, "%s: %d, expected %d\n", what, (int)got, (int)wanted);
        ++failures;
    }
}

int main(void)
{
    const int32_t points[] = { 10, 10, 50, 80, 90, 10 };
    expect("Kavelo_Rectangle", Kavelo_Rectangle(20, 20, 120, 120, 255), 0);
    expect("Kavelo_Polyline", Kavelo_Polyline(points, 3, 65280), 1);
    expect("Kavelo_ScriptCommand", Kavelo_ScriptCommand("POINT 50 50 1 255"), 2);
    expect("Kavelo_Operation", Kavelo_Operation(KAVELO_OP_SETLINEWIDTH, 0, 3, 0, 0), KAVELO_OK);
    expect("unknown command", Kavelo_ScriptCommand("NOSUCHCOMMAND 1"), KAVELO_ERR_UNKNOWN_COMMAND);
    expect("null line", Kavelo_ScriptCommand(NULL), KAVELO_ERR_INVALID_ARGUMENT);
    expect("deleted twice", Kavelo_Operation(KAVELO_OP_DELETE, 1, 0, 0, 0), KAVELO_OK);
    expect("deleted again", Kavelo_Operation(KAVELO_OP_DELETE, 1, 0, 0, 0), KAVELO_ERR_NO_ELEMENT);
    expect("Kavelo_Clear", Kavelo_Clear(), KAVELO_OK);
    expect("id after clear", Kavelo_Point(5, 5, 0, 255), 3);
    expect("Kavelo_PositionY", Kavelo_PositionY(Kavelo_MakePosition(7, 9)), 9);
    return failures == 0 ? 0 : 1;
}
