#include "WavetableOscillator.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586;

void buildTables (WavetableOscillator::Tables& t) noexcept
{
    constexpr int size = WavetableOscillator::tableSize;

    std::fill (std::begin (t.sineTable), std::end (t.sineTable), 0.0f);
    std::fill (std::begin (t.triangleTable), std::end (t.triangleTable), 0.0f);
    std::fill (std::begin (t.sawTable), std::end (t.sawTable), 0.0f);
    std::fill (std::begin (t.steppedSawTable), std::end (t.steppedSawTable), 0.0f);

    for (int i = 0; i <= size; ++i)
    {
        const double angle = static_cast<double> (i) * twoPi * (1.0 / 4096.0);
        t.sineTable[i] = static_cast<float> (std::sin (angle));
        t.triangleTable[i] = std::asin (t.sineTable[i]) * 0.63661975f;
        const float d = static_cast<float> (angle) / 6.2831855f;
        t.sawTable[i] = 2.0f * d - 1.0f;
        t.steppedSawTable[i] = std::round (4.0f * t.sawTable[i]) * 0.25f;
    }

    // Guard point repeats the first one, so the saw wraps to -1.
    t.sineTable[size] = t.sineTable[0];
    t.triangleTable[size] = t.triangleTable[0];
    t.sawTable[size] = t.sawTable[0];
    t.steppedSawTable[size] = t.steppedSawTable[0];
}

// Brings a finite phase into 0 .. 2pi; far-off values are folded first so the loops stay short.
inline double wrapPhase (double p) noexcept
{
    if (p >= 64.0 * twoPi || p < -64.0 * twoPi)
        p = std::fmod (p, twoPi);
    while (p >= twoPi)
        p -= twoPi;
    while (p < 0.0)
        p += twoPi;
    return p;
}

inline float readTable (const float* table, int idx, float frac) noexcept
{
    return table[idx] + (table[idx + 1] - table[idx]) * frac;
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

void WavetableOscillator::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
}

void WavetableOscillator::setFrequency (double hz) noexcept
{
    phaseIncrement = (hz * twoPi) / sampleRate;
    if (! std::isfinite (phaseIncrement))
        phaseIncrement = 0.0;
}

float WavetableOscillator::getSample (float shape, double phaseOffset) const noexcept
{
    const Tables& t = getTables();

    const float s = (shape >= 0.0f) ? std::min (shape, 3.0f) : 0.0f;

    double p = phase + phaseOffset;
    if (! std::isfinite (p))
        p = std::isfinite (phase) ? phase : 0.0;
    p = wrapPhase (p);

    float pos = static_cast<float> (p / twoPi) * 4096.0f;
    pos = (pos >= 0.0f) ? std::min (pos, 4095.0f) : 0.0f;

    const int i = static_cast<int> (pos);
    float frac = pos - static_cast<float> (i);
    frac = (frac >= 0.0f) ? std::min (frac, 1.0f) : 0.0f;
    const int idx = i & (tableSize - 1);

    if (s < 1.0f)
    {
        const float a = readTable (t.sineTable, idx, frac);
        const float b = readTable (t.triangleTable, idx, frac);
        return a + (b - a) * s;
    }
    if (s < 2.0f)
    {
        const float a = readTable (t.triangleTable, idx, frac);
        const float b = readTable (t.sawTable, idx, frac);
        return a + (b - a) * (s - 1.0f);
    }
    const float a = readTable (t.sawTable, idx, frac);
    const float b = readTable (t.steppedSawTable, idx, frac);
    const float w = std::min (std::max (s - 2.0f, 0.0f), 1.0f);
    return a + (b - a) * w;
}

void WavetableOscillator::advance() noexcept
{
    phase += phaseIncrement;
    if (! std::isfinite (phase))
        phase = 0.0;
    phase = wrapPhase (phase);
}

void WavetableOscillator::resetPhase() noexcept
{
    const double r = static_cast<double> (juce::Random::getSystemRandom().nextFloat());
    phase = r * 0.3141592653589793;
}
