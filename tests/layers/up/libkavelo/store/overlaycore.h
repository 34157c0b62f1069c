/*
 * Includes element.h, then declares OverlayCore as an incomplete class.
 */
#pragma once
#include "element.h"
class OverlayCore;
