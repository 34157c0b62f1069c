#include "element.h"
#include "overlaycore.h"
