/*
 * Declares struct B without a body, enough for pointers and references.
 */
#pragma once
struct B;
