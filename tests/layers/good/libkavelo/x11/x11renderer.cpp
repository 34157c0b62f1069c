#include "scene/painter.h"
#include "xdg-output-unstable-v1-client-protocol.h"
