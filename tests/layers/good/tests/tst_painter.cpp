#include "painter.h"
