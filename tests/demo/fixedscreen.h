// A screen of a given size for tests, counting how often each side was read.
#pragma once

#include "screensize.h"

class FixedScreen : public kavelodemo::ScreenSize
{
public:
    FixedScreen(int width = 800, int height = 600)
        : w(width)
        , h(height)
    { }

    int width() const override
    {
        ++widthReads;
        return w;
    }
    int height() const override
    {
        ++heightReads;
        return h;
    }

    int w;
    int h;
    mutable int widthReads = 0;
    mutable int heightReads = 0;
};
