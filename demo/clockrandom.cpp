/*
 * Draws uniform integers from a Mersenne twister whose whole state follows from one 64-bit value,
 * read from the clock at construction and at each reseed.
 */
#include "clockrandom.h"

#include <chrono>

namespace kavelodemo {

namespace {

std::uint64_t systemNanoseconds()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

} // namespace

ClockRandom::ClockRandom(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(systemNanoseconds))
{
    reseedFromClock();
}

int ClockRandom::random(int n)
{
    if (n <= 0)
        return 0;
    // Both bounds are inclusive, hence n - 1.
    std::uniform_int_distribution<int> range(0, n - 1);
    return range(m_engine);
}

void ClockRandom::reseedFromClock()
{
    seed(m_clock());
}

void ClockRandom::seed(std::uint64_t value)
{
    // Both halves enter the seed, so values differing only in the upper 32 bits still differ:
    // 0x100000002 gives the words 2 and 1.
    std::seed_seq sequence { static_cast<std::uint32_t>(value),
        static_cast<std::uint32_t>(value >> 32) };
    m_engine.seed(sequence);
}

} // namespace kavelodemo
