// One backend reaching into the other: must not build against kavelo_wayland.
#include "xcbconnection.h"
