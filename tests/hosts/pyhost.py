"""A host of the library in Python, through the kavelo module: draws one filled rectangle and
prints every notification its callback receives, one line each, until it reads "quit" (or the end
of its input); then the script ends with the rectangle still on screen.

Usage: pyhost.py LEFT TOP RIGHT BOTTOM COLOUR
Output: "notify <message> <id> <value>" per notification, "ready <id>" once drawn.
"""

import sys
import threading

import kavelo

_output_lock = threading.Lock()


def say(line):
    # Notifications may arrive on the library's thread: each line is written whole.
    with _output_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def main(argv):
    left, top, right, bottom = (int(a) for a in argv[1:5])
    colour = int(argv[5], 0)
    kavelo.set_notify_callback(
        lambda message, element, value: say("notify %d %d %d" % (message, element, value)))
    element = kavelo.rectangle(left, top, right, bottom, colour)
    kavelo.operation(kavelo.OP_ISFILLED, element, 1)
    say("ready %d" % element)
    for line in sys.stdin:
        if line.strip() == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
