// Draws elements with QPainter and tells which pixels an element covers. All coordinates are
// the library's coordinates; the painter is translated to its device by the caller.
#pragma once

#include "coordinatelimit.h"
#include "element.h"
#include "elementgeometry.h"
#include "polylinepainter.h"
#include "textlayouts.h"

#include <QImage>
#include <QLineF>
#include <QPolygonF>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace kavelo {

class SmoothRaster;
class SpanRaster;

class ElementPainter
{
public:
    static constexpr int CoordinateLimit = kavelo::CoordinateLimit;
    // Polylines with more segments than this are stroked piece by piece, only where painted.
    static constexpr int PolylineRun = 256;

    ElementPainter();
    ~ElementPainter();
    ElementPainter(const ElementPainter &) = delete;
    ElementPainter &operator=(const ElementPainter &) = delete;

    // Translucent: blend with the element's transparency and smooth edges (a compositing
    // manager shows them); otherwise every drawn pixel is opaque and edges are hard.
    void setTranslucent(bool translucent);
    bool translucent() const { return m_translucent; }
    // Only QPainter draws, never rows of pixels straight into the image: what the rows are
    // measured against.
    void setPainterOnly(bool painterOnly) { m_painterOnly = painterOnly; }
    // Only paints, never tells bounds (a painting helper): texts are not measured.
    void setPaintsOnly() { m_layouts.setMeasuring(false); }
    // A text element's box, measured here for the painter of another thread (keepMeasured).
    QRect measureText(const Element &text) { return m_layouts.measure(text); }
    // Keeps a text's box measured on another thread, so that its bounds need no measuring here.
    void keepMeasured(const Element &text, const QRect &box) { m_layouts.keepMeasured(text, box); }
    // Whether a text element's layout is kept here already.
    bool textKept(const Element &text) { return m_layouts.knownBox(text).has_value(); }

    // What painting the element can touch: its bounds, where within them its pen may reach, and
    // whether it paints anything at all.
    Footprint footprint(const Element &element);
    // The same where it can be had on this thread: none for a text not laid out yet, off the
    // painting thread (TextLayouts).
    std::optional<Footprint> footprintNow(const Element &element);
    // Every pixel that painting the element can touch lies inside this rectangle.
    QRect bounds(const Element &element);

    // Paints the element in its colour, or entirely in solid when that is valid (a mask).
    void paint(QPainter &painter, const Element &element, const QColor &solid = QColor());

    // Drawn opaque, gives the pixels the element covers that show the colour from its own
    // colour, as painting it again over them would; false, changing nothing, when it is not
    // drawn row by row into a 32-bit image.
    bool recolour(QPainter &painter, const Element &element, QRgb from);
    // Drawn opaque, whether every pixel the element paints is of its own colour: not so for a
    // bitmap, nor for a text whose glyphs bring colours of their own or cover pixels partly.
    bool singleColour(const Element &element);

    // Whether painting leaves any pixel at all (a fully transparent element leaves none).
    bool paintsAnything(const Element &element) const
    {
        return kavelo::paintsAnything(element, m_translucent);
    }
    // Whether painting the element can change a pixel of area (library coordinates): false only
    // where its pen certainly stays off the area (Reach), so that such an element is not set up
    // for a part it does not reach, and a change of it paints again only the parts it reaches.
    bool mayReach(const Element &element, const QRect &area) const
    {
        return reachOf(element, m_translucent).mayReach(area);
    }

    // Lets go of what was kept for painting the element (it is gone), or for every element.
    void forget(const Element &element);
    void clearCaches();
    const TextLayouts &textLayouts() const { return m_layouts; }
    // The thread that paints with this painter: what it keeps of texts is made on it alone.
    void setPaintingThread(std::thread::id thread) { m_layouts.setPaintingThread(thread); }
    bool onPaintingThread() const { return m_layouts.onPaintingThread(); }

private:
    // A text's box relative to its first point, laid out here; empty for the other kinds.
    QRect textBox(const Element &element);
    void paintEllipse(
        QPainter &painter, const Element &element, int width, bool filled, const QColor &colour);
    void paintFarEllipse(
        QPainter &painter, const Element &element, int width, bool filled, const QColor &colour);
    // Fills m_polygon with the area (or ring) of an ellipse beyond the coordinate limit, cut at
    // the limit; false for the far ellipses drawn otherwise (thin outlines, flat ones).
    bool farEllipseArea(const Element &element, int width, bool filled);
    void paintShape(QPainter &painter, const Element &element, const QColor &colour);
    // The ellipses whose outlines make the outline ring (outer, inner), or the one whose area is
    // the whole filled ellipse, and how finely their outlines are divided.
    struct Ring
    {
        struct Ellipse
        {
            QPointF centre;
            double rx, ry;
        };
        Ellipse ellipses[2];
        int count = 0;
        int n = 0; // edges per ellipse, from vertex k to vertex k + 1
        const std::vector<QPointF> *circle = nullptr; // n + 1 points, the last one the first

        QPointF vertex(int i, int k) const
        {
            const Ellipse &e = ellipses[i];
            const QPointF &p = (*circle)[size_t(k)];
            return QPointF(e.centre.x() + e.rx * p.x(), e.centre.y() + e.ry * p.y());
        }
        // The angles (from -90 to 90 degrees, in radians) at which ellipse i's right half
        // reaches rows top and bottom; false when it lies wholly above or below them.
        bool arc(int i, double top, double bottom, double &from, double &to) const;
    };
    static Ring ring(const Element &element, int width, bool filled);
    // Fills m_polygon with the ellipse's outline ring, or its whole area when filled.
    void ellipseRing(const Element &element, int width, bool filled);
    // Fills m_halves and m_chainEnds with that outline's edges that can cross rows top to
    // bottom, as chains that each run downwards; false if the outline does not allow it.
    bool ellipseHalves(const Element &element, int width, bool filled, double top, double bottom);
    // Paints the element straight into the raster's image; false for what only QPainter draws.
    bool paintSpans(SpanRaster &raster, const Element &element);
    // Paints a smoothed line or wide or filled ellipse straight into the raster's image; false
    // for what QPainter draws.
    bool paintSmooth(SmoothRaster &raster, const Element &element);
    void paintPoint(QPainter &painter, const Element &element, const QColor &colour);
    void paintPolyline(QPainter &painter, const Element &element);

    bool m_translucent = false;
    bool m_painterOnly = false;
    TextLayouts m_layouts;
    PolylinePainter m_polylines { PolylineRun };
    QPolygonF m_polygon; // reused for ellipses
    QImage m_probe; // where texts are drawn aside for singleColour
    std::unique_ptr<QPainter> m_probePainter; // on m_probe, kept for the next text
    std::vector<QPointF> m_halves; // reused for ellipses' halves, never shrinks
    std::vector<int> m_chainEnds; // where each of the halves' chains ends
};

} // namespace kavelo
