#include "painter.h"

#include <QPainter>
