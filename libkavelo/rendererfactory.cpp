#include "renderer.h"

namespace kavelo {

std::unique_ptr<Renderer> createPlatformRenderer(OverlayCore &)
{
    return std::make_unique<HeadlessRenderer>();
}

} // namespace kavelo
