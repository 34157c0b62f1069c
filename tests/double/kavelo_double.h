// A recording stand-in for the overlay library: the same Kavelo_ symbols, each call logged as one
// line such as "Kavelo_Point(10, 20, 1, 255)". Program tests link it instead of libkavelo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace KaveloDouble {

// Every call since the last reset, in order. Texts are quoted: Kavelo_Text(1, 2, "Test", ...);
// polyline points are listed as [x y; x y; ...].
const std::vector<std::string> &calls();
// Returns the calls so far and forgets them.
std::vector<std::string> takeCalls();
// Forgets the calls and queued results; the next element gets id 0.
void reset();
// The next call that returns a value returns this one instead (first queued, first used).
void queueResult(int32_t result);
// The id the next made element gets when no result is queued.
void setNextId(int32_t id);

} // namespace KaveloDouble
