// Pixel work reaching up to what an element is: must not build against kavelo_raster.
#include "element.h"
