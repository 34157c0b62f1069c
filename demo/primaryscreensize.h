// The primary screen's size as Qt reports it; 0 x 0 while there is no screen.
#pragma once

#include "screensize.h"

namespace kavelodemo {

class PrimaryScreenSize : public ScreenSize
{
public:
    int width() const override;
    int height() const override;
};

} // namespace kavelodemo
