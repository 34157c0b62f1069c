"""The Kavelo overlay library for Python: elements drawn above all windows.

Pure Python over ctypes. Each function calls the library's C function of the same meaning and
returns its result; a negative result is raised as KaveloError. The library is the one named by
the KAVELO_LIBRARY environment variable, else the one of the build tree this module was copied
into (build/python/kavelo -> build/libkavelo), else the one installed with this module (under the
same prefix), else libkavelo.so.1 where the system's loader finds it.
"""

import atexit
import ctypes
import os
import threading

SONAME = "libkavelo.so.1"

# Operation codes
OP_DELETE = 1
OP_SETVISIBLE = 2
OP_SETLINEWIDTH = 3
OP_ISFILLED = 4
OP_SETCOLOR = 5
OP_SETCLICKTHROUGH = 6
OP_SETAUTOHIDE = 7
OP_SETDRAGGABLE = 8
OP_SETTRANSPARENT = 9
OP_MOVETO = 10

# Notification messages
WM_OVERLAYELEMENT_CLICK = 8024
WM_OVERLAYELEMENT_DBLCLK = 8025
WM_OVERLAYELEMENT_MOUSEDOWN = 8026
WM_OVERLAYELEMENT_MOUSEMOVE = 8027
WM_OVERLAYELEMENT_MOUSEUP = 8028
WM_OVERLAYELEMENT_STATUSCHANGED = 8029

# Status codes of WM_OVERLAYELEMENT_STATUSCHANGED
STATUS_SET_VISIBLE_FALSE = 16
STATUS_SET_VISIBLE_TRUE = 17
STATUS_AUTOHIDE = 32
STATUS_AUTOSHOW = 33
STATUS_SET_AUTOHIDE_FALSE = 48
STATUS_SET_AUTOHIDE_TRUE = 49
STATUS_DELETE = 64
STATUS_INSERT = 65

# Result codes and their names
ERROR_NAMES = {
    -1: "KAVELO_ERR_UNKNOWN_COMMAND",
    -2: "KAVELO_ERR_ARGUMENT_COUNT",
    -3: "KAVELO_ERR_BAD_NUMBER",
    -4: "KAVELO_ERR_UNKNOWN_OPERATION",
    -5: "KAVELO_ERR_NO_PREVIOUS_ELEMENT",
    -6: "KAVELO_ERR_FILE",
    -7: "KAVELO_ERR_UNTERMINATED_TEXT",
    -8: "KAVELO_ERR_INVALID_ARGUMENT",
    -9: "KAVELO_ERR_NO_ELEMENT",
    -10: "KAVELO_ERR_NO_WINDOW",
    -11: "KAVELO_ERR_OUT_OF_IDS",
    -12: "KAVELO_ERR_NO_ROOM",
}
globals().update({name[len("KAVELO_"):]: code for code, name in ERROR_NAMES.items()})


class KaveloError(Exception):
    """A negative result of the library: .code is the number, .name its KAVELO_ERR_ name."""

    def __init__(self, code, function):
        self.code = code
        self.name = ERROR_NAMES.get(code, "KAVELO_ERR_%d" % -code)
        self.function = function
        super().__init__("%s: %s (%d)" % (function, self.name, code))


def _find_library():
    named = os.environ.get("KAVELO_LIBRARY")
    if named:
        return named
    here = os.path.dirname(os.path.abspath(__file__))
    built = os.path.join(here, os.pardir, os.pardir, "libkavelo", SONAME)
    if os.path.exists(built):
        return os.path.normpath(built)
    try:
        from . import _installed  # written by the install: the library folder, relative to here
        beside = os.path.join(here, _installed.LIBRARY_DIR, SONAME)
        if os.path.exists(beside):
            return os.path.normpath(beside)
    except ImportError:
        pass
    return SONAME


library_path = _find_library()
_lib = ctypes.CDLL(library_path)

_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p)

_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_text = ctypes.c_char_p
for _name, _args in {
    "Kavelo_Point": [_i32, _i32, _i32, _u32],
    "Kavelo_Line": [_i32, _i32, _i32, _i32, _u32],
    "Kavelo_Rectangle": [_i32, _i32, _i32, _i32, _u32],
    "Kavelo_Ellipse": [_i32, _i32, _i32, _i32, _u32],
    "Kavelo_Polyline": [ctypes.POINTER(_i32), _i32, _u32],
    "Kavelo_Text": [_i32, _i32, _text, _text, _i32, _i32, _i32, _u32],
    "Kavelo_BitmapByFile": [_i32, _i32, _text, _u32],
    "Kavelo_Operation": [_i32, _i32, _i32, _i32, _i32],
    "Kavelo_SetText": [_i32, _text],
    "Kavelo_Clear": [],
    "Kavelo_ScriptCommand": [_text],
    "Kavelo_ScriptCommandFile": [_text],
    "Kavelo_SetNotifyCallback": [_CALLBACK, ctypes.c_void_p],
}.items():
    _function = getattr(_lib, _name)
    _function.argtypes = _args
    _function.restype = _i32


def _checked(function, *args):
    result = function(*args)
    if result < 0:
        raise KaveloError(result, function.__name__)
    return result


def _bytes(value):
    return os.fsencode(value) if isinstance(value, (str, os.PathLike)) else bytes(value)


def point(x, y, symbol, colour):
    """Makes a point (symbol 0 dot, 1 cross, 2 ring); returns its id."""
    return _checked(_lib.Kavelo_Point, x, y, symbol, colour)


def line(x1, y1, x2, y2, colour):
    return _checked(_lib.Kavelo_Line, x1, y1, x2, y2, colour)


def rectangle(left, top, right, bottom, colour):
    return _checked(_lib.Kavelo_Rectangle, left, top, right, bottom, colour)


def ellipse(left, top, right, bottom, colour):
    return _checked(_lib.Kavelo_Ellipse, left, top, right, bottom, colour)


def polyline(points, colour):
    """Makes a polyline through points, a sequence of (x, y) pairs; returns its id."""
    pairs = list(points)
    flat = (_i32 * (2 * len(pairs)))(*[c for pair in pairs for c in pair])
    return _checked(_lib.Kavelo_Polyline, flat, len(pairs), colour)


def text(x, y, text, font_name, size, bold=False, italic=False, colour=0):
    return _checked(_lib.Kavelo_Text, x, y, text.encode("utf-8"), font_name.encode("utf-8"),
                    size, int(bool(bold)), int(bool(italic)), colour)


def bitmap_by_file(x, y, file_name, colour):
    """Makes a picture element from a file; pixels of colour are transparent."""
    return _checked(_lib.Kavelo_BitmapByFile, x, y, _bytes(file_name), colour)


def operation(code, element, value1=0, value2=0):
    """Applies an OP_ code to an element (value2: OP_MOVETO's y); returns 0."""
    return _checked(_lib.Kavelo_Operation, code, element, value1, value2, 0)


def move_to(element, x, y):
    """Moves an element so that its first point is at (x, y), the others with it; returns 0."""
    return operation(OP_MOVETO, element, x, y)


def set_text(element, text):
    """Replaces the string of a text element; returns 0."""
    return _checked(_lib.Kavelo_SetText, element, text.encode("utf-8"))


def clear():
    return _checked(_lib.Kavelo_Clear)


def script_command(line):
    """Runs one script line; returns the new id, or 0 for commands that make none."""
    return _checked(_lib.Kavelo_ScriptCommand, line.encode("utf-8"))


def script_command_file(file_name):
    return _checked(_lib.Kavelo_ScriptCommandFile, _bytes(file_name))


class _Registration:
    """A callable as handed to the library, with how many calls of it are running now."""

    def __init__(self, callable_):
        self.finished = False  # its registering call has returned
        self.running = [0]  # the closure's own counter: no cycle through the ctypes object
        if callable_ is None:
            self.function = _CALLBACK()
            return
        running = self.running

        def call(message, element, value, _user):
            with _registrations_lock:
                running[0] += 1
            try:
                callable_(message, element, value)
            finally:
                with _registrations_lock:
                    running[0] -= 1

        self.function = _CALLBACK(call)


# Every ctypes callback the library may still call, or that is still running, oldest first. Once
# a registration returns, the library calls none registered before it any more, nor runs one on
# another thread; a callback that replaced itself from inside still runs on its own thread, which
# its count tells. Registrations under way at once are kept until a later one returns.
_registrations_lock = threading.Lock()
_registrations = []


def set_notify_callback(callable_):
    """Calls callable_(message, id, value) for every notification; None stops it.

    It runs on the thread whose call caused the notification, before that call returns; pointer
    notifications come on the library's own thread (or, in a Qt program, on its GUI thread). It
    may call this module's functions, this one included. Exceptions it raises are printed and
    dropped. Once this returns, the callable replaced is not called again (nor running on another
    thread, unless that thread is itself replacing it from inside). It is stopped when the
    interpreter exits.
    """
    registration = _Registration(callable_)
    with _registrations_lock:
        older = [r for r in _registrations if r.finished]
        _registrations.append(registration)
    try:
        _checked(_lib.Kavelo_SetNotifyCallback, registration.function, None)
    finally:
        with _registrations_lock:
            registration.finished = True
            done = [r for r in older if r.running[0] == 0]
            _registrations[:] = [r for r in _registrations if not any(r is d for d in done)]


def _stop_callback():
    # The library's thread ends after the interpreter: it must not call into it meanwhile.
    with _registrations_lock:
        registered = any(r.function for r in _registrations)
    if registered:
        set_notify_callback(None)


atexit.register(_stop_callback)


def position_x(value):
    """The x of a mouse notification's value (relative to the primary monitor)."""
    return value & 0xFFFF


def position_y(value):
    return (value >> 16) & 0xFFFF
