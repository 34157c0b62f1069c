// The binding's colours as Qt's: a COLORREF holds red in its low byte, green in the second and
// blue in the third.
#pragma once

#include "uKavelo.h"

#include <QRgb>

namespace kavelo {

// The colour, opaque.
inline QRgb rgbOf(COLORREF colour)
{
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

} // namespace kavelo
