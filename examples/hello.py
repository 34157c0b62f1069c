#!/usr/bin/env python3
"""Draws what hello.c draws, from Python, and keeps it until Enter is pressed: the elements go
with the program. Run: PYTHONPATH=build/python python3 examples/hello.py (an installed kit needs
no PYTHONPATH)."""

import sys

import kavelo

# Colours are COLORREF values: red in the low byte, then green, then blue.
box = kavelo.rectangle(100, 100, 300, 200, 255)
print("rectangle:", box)
print("filled:", kavelo.operation(kavelo.OP_ISFILLED, box, 1))
print("ring:", kavelo.ellipse(320, 100, 420, 200, 65280))
print("text:", kavelo.script_command("TEXT 100 220 ''Hello'' ''Liberation Sans'' 32 1 0 16711680"))
try:
    kavelo.point(10, 10, 7, 255)  # no symbol 7
except kavelo.KaveloError as error:
    print("refused:", error.code)
print("Enter ends the program.", flush=True)
sys.stdin.readline()
