/*
 * uKavelo: the binding of the Kavelo overlay library (libkavelo.so).
 *
 * The library draws elements (points, lines, rectangles, ellipses, polylines, texts and bitmaps)
 * that float above all other windows, interprets a one-line-per-command script language and posts
 * notifications about its elements to one registered window and to one registered C callback.
 *
 * Threading: a host without a Qt application may call from any thread; calls run one at a time,
 * and the library draws on a thread of its own. A Qt host calls from its GUI thread, after its
 * QGuiApplication exists (any Qt platform), and the library draws in that thread's event loop; a
 * Qt application without a GUI (QCoreApplication) gets results but nothing drawn, which the
 * library says once on standard error. Texts passed in are only read during the call; the library
 * keeps its own copies.
 *
 * Frames: a call changes the elements and returns without waiting for the screen. Whatever is
 * called between two frames is drawn together in the next one: at most one frame per refresh of
 * the display, and the first change after an idle spell is drawn at once.
 *
 * This header compiles as C and as C++. The C++ part at the end declares the Qt event that
 * carries the library's notifications.
 */
#ifndef UKAVELO_H
#define UKAVELO_H

#include <stdint.h>

#if defined(_WIN32)
#define KAVELO_API
#else
#define KAVELO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Names an overlay element: 0 or more for an element made, negative when nothing was made. */
typedef int32_t ElementID;

/* A colour: red in the low byte, green in the second, blue in the third (255 is red). */
typedef uint32_t COLORREF;

/* ---- Operation codes for Kavelo_Operation (value 2 is used by KAVELO_OP_MOVETO alone; value 3
 * is unused: pass 0) ---- */
#define KAVELO_OP_DELETE 1 /* removes the element */
#define KAVELO_OP_SETVISIBLE 2 /* value 1: 1 shows the element, 0 hides it */
#define KAVELO_OP_SETLINEWIDTH 3 /* value 1: pen width in pixels, 1..1000 */
#define KAVELO_OP_ISFILLED 4 /* value 1 non-zero: rectangles, ellipses, closed shapes filled */
#define KAVELO_OP_SETCOLOR 5 /* value 1: the new COLORREF */
#define KAVELO_OP_SETCLICKTHROUGH 6 /* value 1 non-zero: mouse input passes through the element */
#define KAVELO_OP_SETAUTOHIDE 7 /* value 1 non-zero: hidden while the pointer is over it */
#define KAVELO_OP_SETDRAGGABLE 8 /* value 1 non-zero (-1 too): draggable with the left button */
/* value 1: transparency in percent, 0 opaque .. 100 invisible; blended under a compositing
 * manager, drawn opaque without one */
#define KAVELO_OP_SETTRANSPARENT 9
/* value 1, value 2: where the element's first point goes (a point's, text's or bitmap's position,
 * a line's first end, a rectangle's or ellipse's first corner, a polyline's first point); every
 * other point moves with it, each coordinate held within 32 bits. The element keeps its id, its
 * state and its place in the drawing order. */
#define KAVELO_OP_MOVETO 10

/* ---- Result codes: 0 is success for the functions that make no element ---- */
#define KAVELO_OK 0
#define KAVELO_ERR_UNKNOWN_COMMAND -1 /* script: the first word is no command */
#define KAVELO_ERR_ARGUMENT_COUNT -2 /* script: too few or too many arguments */
#define KAVELO_ERR_BAD_NUMBER -3 /* script: malformed number, or beyond 32 bits */
#define KAVELO_ERR_UNKNOWN_OPERATION -4 /* unknown operation name or operation code */
/* PREVIOUSCREATEDELEMENT when the most recent drawing call made no element */
#define KAVELO_ERR_NO_PREVIOUS_ELEMENT -5
#define KAVELO_ERR_FILE -6 /* a script or picture file unreadable, too big or malformed */
#define KAVELO_ERR_UNTERMINATED_TEXT -7 /* script: a text argument without its closing '' */
#define KAVELO_ERR_INVALID_ARGUMENT -8 /* a value or length out of its range, or a null pointer */
#define KAVELO_ERR_NO_ELEMENT -9 /* the id names no element */
#define KAVELO_ERR_NO_WINDOW -10 /* the handle names no top-level window of the process */
#define KAVELO_ERR_OUT_OF_IDS -11 /* every id up to 2147483647 was handed out */
/* too many elements, or their memory budget is used up (remove some first), or memory ran out */
#define KAVELO_ERR_NO_ROOM -12

/* ---- Notifications posted to the registered window (WM_USER + 7000 .. 7005) ---- */
#define KAVELO_WM_USER 1024
#define WM_OVERLAYELEMENT_CLICK 8024 /* wParam element id, lParam position */
#define WM_OVERLAYELEMENT_DBLCLK 8025 /* wParam element id, lParam position */
#define WM_OVERLAYELEMENT_MOUSEDOWN 8026 /* wParam element id, lParam position */
#define WM_OVERLAYELEMENT_MOUSEMOVE 8027 /* wParam element id, lParam position */
#define WM_OVERLAYELEMENT_MOUSEUP 8028 /* wParam element id, lParam position */
#define WM_OVERLAYELEMENT_STATUSCHANGED 8029 /* wParam element id, lParam status code */

/* ---- Status codes of WM_OVERLAYELEMENT_STATUSCHANGED ---- */
#define KAVELO_STATUS_SET_VISIBLE_FALSE 16 /* hidden by operation 2 */
#define KAVELO_STATUS_SET_VISIBLE_TRUE 17 /* shown by operation 2 */
#define KAVELO_STATUS_AUTOHIDE 32 /* hidden because the pointer entered it */
#define KAVELO_STATUS_AUTOSHOW 33 /* shown again because the pointer left it */
#define KAVELO_STATUS_SET_AUTOHIDE_FALSE 48 /* auto-hide switched off by operation 7 */
#define KAVELO_STATUS_SET_AUTOHIDE_TRUE 49 /* auto-hide switched on by operation 7 */
#define KAVELO_STATUS_DELETE 64 /* removed by operation 1 or by a clear */
#define KAVELO_STATUS_INSERT 65 /* made */

/* A position packs screen x in the low 16 bits and y in the high 16 bits, each unsigned. */
static inline uint16_t Kavelo_PositionX(uint32_t position)
{
    return (uint16_t)(position & 0xFFFFu);
}
static inline uint16_t Kavelo_PositionY(uint32_t position)
{
    return (uint16_t)((position >> 16) & 0xFFFFu);
}
static inline uint32_t Kavelo_MakePosition(uint16_t x, uint16_t y)
{
    return (uint32_t)x | ((uint32_t)y << 16);
}

/* Removes every element (each with a DELETE notification). Returns 0. */
KAVELO_API int32_t Kavelo_Clear(void);

/* Runs one script line of at most 16 MiB. Returns the new id for a drawing command, 0 for CLEAR
 * and OPERATION, or a negative KAVELO_ERR_ code. A null or longer line gives
 * KAVELO_ERR_INVALID_ARGUMENT. */
KAVELO_API int32_t Kavelo_ScriptCommand(const char *line);

/* Runs a script file of at most 64 MiB, one command per line (LF or CRLF, optional UTF-8 BOM, blank
 * lines and lines starting with # skipped). A bad line does not stop the others. Returns 0 when
 * every line succeeded, else the code of the first failure (KAVELO_ERR_FILE when it cannot be
 * read). */
KAVELO_API int32_t Kavelo_ScriptCommandFile(const char *fileName);

/* Registers the window that receives notifications: the winId() of a top-level QWidget of this
 * process, or 0 for none. Returns 0, or KAVELO_ERR_NO_WINDOW (and registers nothing). */
KAVELO_API int32_t Kavelo_SetCallBackWindowHandle(uintptr_t window);

/* Receives every notification: message 8024..8029, id the element, value exactly the lParam of
 * the window notification (a position or a status code), user as registered. It is called on the
 * thread whose call caused the notification, after the library's lock is released and before that
 * call returns; pointer notifications arrive on the Qt GUI thread from its event loop. It may call
 * the library's functions. */
typedef void (*KaveloNotifyCallback)(int32_t message, ElementID id, int32_t value, void *user);

/* Registers the callback (NULL stops it); the registered window, if any, keeps its notifications
 * too. Notifications not yet delivered to the previous callback are dropped. Returns 0, once the
 * previous callback is running on no other thread: from then on it is never called again, and
 * what it uses may be freed. Called from inside a callback, it does not wait for the calling
 * thread's own callback (which goes on running until it returns), nor for another thread's that is
 * itself replacing the callback from inside it. So it must not be called while holding a lock
 * that a callback may be waiting for on another thread. */
KAVELO_API int32_t Kavelo_SetNotifyCallback(KaveloNotifyCallback callback, void *user);

/* Drawing functions: each returns the new element's id, or a negative code for refused input.
 * Ids start at 0 and are consecutive and never reused in a process, not even after a clear; the
 * last one handed out is 2147483647. At most 1000000 elements and 240 MiB of their data are held
 * (KAVELO_ERR_NO_ROOM beyond). No function lets an exception out. */

/* symbol: 0 dot, 1 cross, 2 ring; others are refused. */
KAVELO_API ElementID Kavelo_Point(int32_t x, int32_t y, int32_t symbol, COLORREF colour);
KAVELO_API ElementID Kavelo_Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF colour);
/* Corners may come in either order. */
KAVELO_API ElementID Kavelo_Rectangle(
    int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour);
KAVELO_API ElementID Kavelo_Ellipse(
    int32_t left, int32_t top, int32_t right, int32_t bottom, COLORREF colour);
/* points: count pairs x, y; count 1..1000000. */
KAVELO_API ElementID Kavelo_Polyline(const int32_t *points, int32_t count, COLORREF colour);
/* size: font pixel size, 1..4096; text at most 65536 bytes, fontName at most 256 bytes (UTF-8);
 * flagA non-zero bold, flagB non-zero italic. */
KAVELO_API ElementID Kavelo_Text(int32_t x, int32_t y, const char *text, const char *fontName,
    int32_t size, int32_t flagA, int32_t flagB, COLORREF colour);
/* Loads a picture file (BMP, PNG, GIF, JPEG, ICO, CUR, XPM, XBM, PBM, PGM, PPM; at most 32 MiB and
 * 33554432 pixels); its pixels of the given colour become transparent. */
KAVELO_API ElementID Kavelo_BitmapByFile(
    int32_t x, int32_t y, const char *fileName, COLORREF colour);

/* Applies a KAVELO_OP_ code to an element. Returns 0, KAVELO_ERR_UNKNOWN_OPERATION,
 * KAVELO_ERR_NO_ELEMENT or KAVELO_ERR_INVALID_ARGUMENT; a failure changes nothing. Only
 * operations 2 (SETVISIBLE), 7 (SETAUTOHIDE) and 1 (DELETE) post a notification (STATUSCHANGED);
 * the others, moving included, change how an element looks and post none. */
KAVELO_API int32_t Kavelo_Operation(
    int32_t code, ElementID id, int32_t value1, int32_t value2, int32_t value3);

/* Replaces the string of a text element (at most 65536 bytes, UTF-8); its position, font and
 * state stay, and so do its id and place in the drawing order. Posts no notification, as an
 * operation that changes how an element looks. Returns 0, KAVELO_ERR_NO_ELEMENT,
 * KAVELO_ERR_INVALID_ARGUMENT (no text element, a null or too long text) or KAVELO_ERR_NO_ROOM (the
 * memory budget); a failure changes nothing. */
KAVELO_API int32_t Kavelo_SetText(ElementID id, const char *text);

#ifdef __cplusplus
} /* extern "C" */
#endif

#if defined(__cplusplus) && __has_include(<QtCore/QEvent>)
#include <QtCore/QEvent>

/* The event the library posts to the registered window for every notification: type() is the
 * message number (8024..8029), wParam the element id, lParam the position or status code. */
class KaveloNotifyEvent : public QEvent
{
public:
    KaveloNotifyEvent(int message, int32_t wParam, uint32_t lParam)
        : QEvent(static_cast<QEvent::Type>(message))
        , wParam(wParam)
        , lParam(lParam)
    { }

    static bool isNotification(const QEvent *event)
    {
        return event->type() >= WM_OVERLAYELEMENT_CLICK
            && event->type() <= WM_OVERLAYELEMENT_STATUSCHANGED;
    }

    const int32_t wParam;
    const uint32_t lParam;
};
#endif

#endif /* UKAVELO_H */
