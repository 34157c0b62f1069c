/*
 * Defines Element as a single int, kind, which has no default value.
 */
#pragma once
#include "uKavelo.h"
struct Element { int kind; };
