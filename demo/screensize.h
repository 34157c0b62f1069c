// The size of the screen that the generators and the grid spread their elements over.
#pragma once

namespace kavelodemo {

class ScreenSize
{
public:
    virtual ~ScreenSize() = default;

    // Width and height in pixels, read afresh on every call.
    virtual int width() const = 0;
    virtual int height() const = 0;
};

} // namespace kavelodemo
