// A random source for tests: hands out queued values (0 once the queue is empty) and records
// every draw's range and every reseed, so tests see the order and the ranges of the draws.
#pragma once

#include "randomsource.h"

#include <QList>
#include <QStringList>

class ScriptedRandom : public kavelodemo::RandomSource
{
public:
    int random(int n) override
    {
        const int value = values.isEmpty() ? 0 : values.takeFirst();
        if (value < 0 || value >= n)
            outOfRange = true;
        ranges.append(n);
        events.append(QString::number(n));
        return value;
    }
    void reseedFromClock() override { events.append(QStringLiteral("reseed")); }

    QList<int> values;
    // The n of every draw, in order.
    QList<int> ranges;
    // Draws (their n) and "reseed", in order.
    QStringList events;
    // Set when a queued value was outside 0..n-1 of its draw.
    bool outOfRange = false;
};
