#include "xcbshape.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>

namespace kavelo {

namespace {

xcb_shape_kind_t kindOf(XcbShape::Kind kind)
{
    return kind == XcbShape::Bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
}

} // namespace

XcbShape::XcbShape(xcb_connection_t *connection, uint32_t window)
    : m_connection(connection)
    , m_window(window)
{
    const xcb_query_extension_reply_t *shape = xcb_get_extension_data(connection, &xcb_shape_id);
    m_available = shape && shape->present;
}

void XcbShape::setEmpty(Kind kind)
{
    if (!m_available)
        return;
    xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, kindOf(kind), XCB_CLIP_ORDERING_UNSORTED,
        m_window, 0, 0, 0, nullptr);
}

void XcbShape::setWhole(Kind kind)
{
    if (!m_available)
        return;
    xcb_shape_mask(m_connection, XCB_SHAPE_SO_SET, kindOf(kind), m_window, 0, 0, XCB_NONE);
}

void XcbShape::setRectangle(Kind kind, const QRect &rect)
{
    if (!m_available)
        return;
    const xcb_rectangle_t r
        = { int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()) };
    xcb_shape_rectangles(m_connection, XCB_SHAPE_SO_SET, kindOf(kind), XCB_CLIP_ORDERING_UNSORTED,
        m_window, 0, 0, 1, &r);
}

void XcbShape::update(Kind kind, const ShapeRuns &runs, bool banded, QPoint offset)
{
    send(kind, XCB_SHAPE_SO_UNION, runs.covered, banded, offset);
    send(kind, XCB_SHAPE_SO_SUBTRACT, runs.uncovered, banded, offset);
}

void XcbShape::copyBoundingToInput()
{
    if (!m_available)
        return;
    xcb_shape_combine(m_connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_SHAPE_SK_BOUNDING,
        m_window, 0, 0, m_window);
}

void XcbShape::send(
    Kind kind, uint8_t operation, const std::vector<QRect> &rects, bool banded, QPoint offset)
{
    if (!m_available || rects.empty())
        return;
    // A request holds at most the server's maximum length (in units of four bytes), and the
    // server's shape extension takes no request longer than the length field's 16 bits can
    // tell: one sent in the big-requests encoding changes nothing, and the window would keep
    // or lose pixels for good. A prefix of a banded list is banded, so the list goes in slices.
    const uint8_t ordering = banded ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED;
    constexpr size_t plainLength = 0xFFFF * 4;
    const size_t server
        = std::min<size_t>(xcb_get_maximum_request_length(m_connection) * 4u, plainLength);
    const size_t slice = std::max<size_t>(
        64, (server - sizeof(xcb_shape_rectangles_request_t)) / sizeof(xcb_rectangle_t));
    std::vector<xcb_rectangle_t> &out = m_rectangles;
    out.reserve(std::min(rects.size(), slice));
    for (size_t start = 0; start < rects.size(); start += slice) {
        out.clear();
        const size_t end = std::min(rects.size(), start + slice);
        for (size_t i = start; i < end; ++i) {
            const QRect &r = rects[i];
            out.push_back(
                { int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()) });
        }
        xcb_shape_rectangles(m_connection, operation, kindOf(kind), ordering, m_window,
            int16_t(offset.x()), int16_t(offset.y()), uint32_t(out.size()), out.data());
    }
}

} // namespace kavelo
