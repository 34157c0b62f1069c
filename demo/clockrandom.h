// The program's random generator: a Mersenne twister reseeded from a clock. The clock can be
// replaced, so that a fixed clock gives the same sequence on every run.
#pragma once

#include "randomsource.h"

#include <cstdint>
#include <functional>
#include <random>

namespace kavelodemo {

class ClockRandom : public RandomSource
{
public:
    using Clock = std::function<std::uint64_t()>;

    // Without a clock, the system clock in nanoseconds is used.
    explicit ClockRandom(Clock clock = {});

    int random(int n) override;
    void reseedFromClock() override;

    // Restarts the sequence from a fixed value.
    void seed(std::uint64_t value);

private:
    Clock m_clock;
    std::mt19937 m_engine;
};

} // namespace kavelodemo
