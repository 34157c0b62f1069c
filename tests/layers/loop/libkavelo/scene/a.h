/*
 * Declares A after including b.h; the quoted name is looked up beside this header first.
 */
#pragma once
#include "b.h"
struct A;
