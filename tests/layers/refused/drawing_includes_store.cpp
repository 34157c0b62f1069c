// The drawing layer reaching up into the element store: must not build against kavelo_drawing.
#include "overlaycore.h"
