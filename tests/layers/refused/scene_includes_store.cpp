// The scene reaching up into the element store: must not build against kavelo_scene.
#include "overlaycore.h"
