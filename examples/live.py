#!/usr/bin/env python3
"""A live overlay: boxes with labels that follow moving targets, as a tracker over a video draws
them, 60 times a second. Each box and label is made once and then moved and retexted in place,
so that it keeps its id; the library draws what a frame changed together, once a refresh.
Run: PYTHONPATH=build/python python3 examples/live.py [frames] (an installed kit needs no
PYTHONPATH); 600 frames, ten seconds, by default."""

import math
import sys
import time

import kavelo

FRAMES = int(sys.argv[1]) if len(sys.argv) > 1 else 600
TARGETS = 12


def target(i, frame):
    """Where target i is in a frame: each runs round an ellipse of its own."""
    angle = frame / 60 + i * 2 * math.pi / TARGETS
    return int(400 + 300 * math.cos(angle)), int(300 + 200 * math.sin(angle * (1 + i % 3)))


boxes, labels = [], []
for i in range(TARGETS):
    x, y = target(i, 0)
    boxes.append(kavelo.rectangle(x, y, x + 60, y + 40, 65280))
    labels.append(kavelo.text(x, y + 42, f"target {i}", "Liberation Sans", 12, colour=65280))
print("made:", len(boxes) + len(labels), "elements", flush=True)

start = time.monotonic()
for frame in range(1, FRAMES + 1):
    for i in range(TARGETS):
        x, y = target(i, frame)
        kavelo.move_to(boxes[i], x, y)
        kavelo.move_to(labels[i], x, y + 42)
        kavelo.set_text(labels[i], f"target {i}: {x},{y}")
    # The next frame's calls start on the clock, whatever this one cost.
    time.sleep(max(0.0, start + frame / 60 - time.monotonic()))

# Moving made no element: the next id follows the last one made before the loop.
print("next id follows:", kavelo.point(0, 0, 0, 0) == labels[-1] + 1)
