/*
 * Declares paint, which takes its Element by const reference from element.h.
 */
#pragma once
#include "element.h"
void paint(const Element &element);
