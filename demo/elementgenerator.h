// The test element generators behind the demo's buttons: each makes a batch of elements of one
// kind at random places with random colours, hands every accepted id to the window's list and
// sets the kind's own properties on it. Refused elements (negative ids) are skipped.
#pragma once

#include "randomsource.h"
#include "screensize.h"
#include "uKavelo.h"

#include <functional>

namespace kavelodemo {

class ElementGenerator
{
public:
    // Called with every accepted id before any operation is sent for it.
    using RegisterElement = std::function<void(ElementID)>;

    ElementGenerator(RandomSource &random, const ScreenSize &screen);

    // Every batch first reseeds the random generator from the clock. count is the number of
    // repetitions; smooth adds operation 9 with 20..79 to every accepted element.
    void points(int count, bool smooth, const RegisterElement &registerElement);
    void rectangles(int count, bool smooth, const RegisterElement &registerElement);
    void ellipses(int count, bool smooth, const RegisterElement &registerElement);
    void texts(int count, bool smooth, const RegisterElement &registerElement);
    void lines(int count, bool smooth, const RegisterElement &registerElement);
    void polylines(int count, bool smooth, const RegisterElement &registerElement);
    // One bitmap of "ruler.bmp" with magenta as its transparent colour, made draggable.
    void bitmap(bool smooth, const RegisterElement &registerElement);

private:
    // Kavelo_Rectangle or Kavelo_Ellipse: left, top, right, bottom, colour.
    using MakeBox = ElementID (*)(int32_t, int32_t, int32_t, int32_t, COLORREF);

    // Rectangles and ellipses alike: corners drawn bottom, right, top, left, passed as drawn.
    void boxes(MakeBox make, int count, bool smooth, const RegisterElement &registerElement);
    // Blue, green and red in this order, each Random(255).
    COLORREF randomColour();
    int randomX();
    int randomY();
    // Registers an accepted id and sends the operations; false for a refused element.
    bool accept(ElementID id, const RegisterElement &registerElement);
    void smoothTransparency(ElementID id, bool smooth);

    RandomSource &m_random;
    const ScreenSize &m_screen;
};

} // namespace kavelodemo
