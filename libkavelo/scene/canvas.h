// Painting the elements onto a surface's canvas: the X11 overlay's tiles, the Wayland surfaces'
// buffers and the tests' images all go through paintCanvas.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>

#include <functional>
#include <vector>

class QImage;
class QPainter;

namespace kavelo {

// Paints the elements touching each of areas (library coordinates, not overlapping) within it onto
// colour and, when input is not null, those taking the pointer onto input; both painters are
// translated to library coordinates and clipped to the areas together.
using AreaPainting
    = std::function<void(QPainter &colour, QPainter *input, const std::vector<QRect> &areas)>;

struct Canvas
{
    QImage *colour = nullptr; // ARGB32 premultiplied
    qreal colourRatio = 1.0; // its pixels per unit of the canvas's coordinates
    // Alpha8: where elements take the pointer; null when that is read off the colour's pixels
    // instead of painted (every element takes the pointer: inputFromColour).
    QImage *input = nullptr;
    qreal inputRatio = 1.0;
    QPoint origin; // where the canvas's top-left is in library coordinates
};

// A canvas and the part of it to paint (the canvas's coordinates).
struct CanvasPart
{
    Canvas canvas;
    QRegion part;
};

// Paints the rectangles of part (the canvas's coordinates): clears them, unless they are painted
// over what is drawn (over), clips to them and lets paint draw the elements in them, all at once.
// At a fractional ratio the part's edges must lie on whole pixels of the colour (devicePart).
void paintCanvas(
    const Canvas &canvas, const QRegion &part, const AreaPainting &paint, bool over = false);

// Scales as Wayland's fractional scale tells them: device pixels per unit in 120ths (1.5 is 180,
// a whole scale s is 120 s).
constexpr int ScaleDenominator = 120;
// The device pixels of a canvas of size units: each side scaled and rounded halfway away from
// zero, as the compositor rounds a fractionally scaled surface's buffer.
QSize deviceSize(QSize size, int scale120);
// The device pixels that the units of rect touch, whole or in part.
QRect deviceRect(const QRect &rect, int scale120);
// part widened until every rectangle's edges lie on whole device pixels: at a fractional scale a
// unit's edge can fall inside a device pixel, which the units on both sides then share, so that
// a device pixel is cleared and painted whole or not at all. Unchanged at a whole scale; at 1.5
// the edges go to even units, at 1.25 and 1.75 to multiples of 4.
QRegion devicePart(const QRegion &part, int scale120);

} // namespace kavelo
