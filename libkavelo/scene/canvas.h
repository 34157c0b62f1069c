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
void paintCanvas(
    const Canvas &canvas, const QRegion &part, const AreaPainting &paint, bool over = false);

} // namespace kavelo
