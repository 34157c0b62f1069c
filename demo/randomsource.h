// The random numbers of the test element generators and of the screen grid.
#pragma once

namespace kavelodemo {

class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // A uniform integer from 0 to n - 1; 0 when n is 0 or less.
    virtual int random(int n) = 0;
    // Starts a new sequence from the clock (every generator button does so first).
    virtual void reseedFromClock() = 0;
};

} // namespace kavelodemo
