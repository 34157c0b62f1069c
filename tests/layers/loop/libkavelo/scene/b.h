/*
 * Declares struct B without a body, so it cannot be instantiated from here.
 */
#pragma once
struct B;
