/*
 * Builds the four shared single-cycle tables once per process and sets each oscillator's rate and
 * starting phase. getTables builds them through a function-local static, so the first caller
 * (normally prepare) pays the cost. buildTables then sets a release flag that tablesAreBuilt reads
 * with acquire.
 */
#include "WavetableOscillator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
std::atomic<bool> tablesBuilt { false };

void buildTables (WavetableOscillator::Tables& t) noexcept
{
    constexpr int size = WavetableOscillator::tableSize;

    std::fill (std::begin (t.sineTable), std::end (t.sineTable), 0.0f);
    std::fill (std::begin (t.triangleTable), std::end (t.triangleTable), 0.0f);
    std::fill (std::begin (t.sawTable), std::end (t.sawTable), 0.0f);
    std::fill (std::begin (t.steppedSawTable), std::end (t.steppedSawTable), 0.0f);

    for (int i = 0; i <= size; ++i)
    {
        const double angle = static_cast<double> (i) * enginemath::twoPi * (1.0 / 4096.0);
        t.sineTable[i] = static_cast<float> (std::sin (angle));
        // asin of the sine spans plus or minus pi/2; the factor 2/pi scales that to a triangle
        // from -1 to 1.
        t.triangleTable[i] = std::asin (t.sineTable[i]) * 0.63661975f;
        const float d = static_cast<float> (angle) / 6.2831855f;
        t.sawTable[i] = 2.0f * d - 1.0f;
        // Quarter steps: a saw value of 0.3 gives round (1.2) = 1, so 0.25.
        t.steppedSawTable[i] = std::round (4.0f * t.sawTable[i]) * 0.25f;
    }

    // Guard point repeats the first one, so the saw wraps to -1.
    t.sineTable[size] = t.sineTable[0];
    t.triangleTable[size] = t.triangleTable[0];
    t.sawTable[size] = t.sawTable[0];
    t.steppedSawTable[size] = t.steppedSawTable[0];
    // Pairs with the acquire load in tablesAreBuilt, so a reader that sees true also sees the
    // filled tables.
    tablesBuilt.store (true, std::memory_order_release);
}
}

const WavetableOscillator::Tables& WavetableOscillator::getTables() noexcept
{
    // Zero-initialised static storage; the guarded flag makes the build run exactly once.
    static Tables tables;
    static const bool built = (buildTables (tables), true);
    juce::ignoreUnused (built);
    return tables;
}

bool WavetableOscillator::tablesAreBuilt() noexcept
{
    return tablesBuilt.load (std::memory_order_acquire);
}

void WavetableOscillator::prepare (double newSampleRate) noexcept
{
    radiansPerSample = enginemath::twoPi / newSampleRate;
    getTables();
}

void WavetableOscillator::resetPhase (juce::Random& random) noexcept
{
    const double r = static_cast<double> (random.nextFloat());
    // nextFloat lies in [0, 1), so the phase starts in [0, pi / 10).
    phase = r * 0.3141592653589793;
}
