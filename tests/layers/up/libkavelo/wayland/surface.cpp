#include "element.h"
#include "x11/xcbconnection.h"
