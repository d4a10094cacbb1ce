#pragma once

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace juce { class Random; }

// One partial's source: four shared single-cycle tables morphed by shape.
class WavetableOscillator
{
public:
    static constexpr int tableSize = 4096;

    void prepare (double newSampleRate) noexcept;
    void setFrequency (double hz) noexcept;
    float getSample (float shape, double phaseOffset) const noexcept;
    void advance() noexcept;
    void resetPhase (juce::Random& random) noexcept;

    // Tests set the phase directly so renders are reproducible.
    void setPhase (double newPhase) noexcept { phase = newPhase; }
    double getPhase() const noexcept { return phase; }
    double getPhaseIncrement() const noexcept { return phaseIncrement; }
    double getRadiansPerSample() const noexcept { return radiansPerSample; }

    struct Tables
    {
        float sineTable[tableSize + 1];
        float triangleTable[tableSize + 1];
        float sawTable[tableSize + 1];
        float steppedSawTable[tableSize + 1];
    };

    // Built once per process, thread-safely, by the first prepare (or the
    // first read, should one come before any prepare), so audio never waits for it.
    static const Tables& getTables() noexcept;
    static bool tablesAreBuilt() noexcept;

    // The two tables getSample morphs between for a shape (clamped to 0..3,
    // NaN to 0), and the weight of the second.
    static float morphTables (float shape, const float*& low, const float*& high) noexcept;

private:
    static constexpr double twoPiD = enginemath::twoPi;
    static double wrapPhase (double p) noexcept;
    static float readTable (const float* table, int idx, float frac) noexcept;

    double phase = 0.0;
    double phaseIncrement = 0.0;
    double radiansPerSample = twoPiD / 44100.0;
};

// Inline: the render loop reads seven oscillators per sample.
// Brings a finite phase into 0 .. 2pi; far-off values are folded first so the loops stay short.
inline double WavetableOscillator::wrapPhase (double p) noexcept
{
    if (p >= 0.0 && p < twoPiD) // the usual case: already in range
        return p;
    if (p >= 64.0 * twoPiD || p < -64.0 * twoPiD)
        p = std::fmod (p, twoPiD);
    while (p >= twoPiD)
        p -= twoPiD;
    while (p < 0.0)
        p += twoPiD;
    return p;
}

inline float WavetableOscillator::readTable (const float* table, int idx, float frac) noexcept
{
    return table[idx] + (table[idx + 1] - table[idx]) * frac;
}

inline void WavetableOscillator::setFrequency (double hz) noexcept
{
    // A multiply by the prepared radians per sample: a division here would
    // be the render loop's slowest step, seven times a sample.
    phaseIncrement = hz * radiansPerSample;
    if (! std::isfinite (phaseIncrement))
        phaseIncrement = 0.0;
}

inline float WavetableOscillator::morphTables (float shape, const float*& low, const float*& high) noexcept
{
    static const Tables& t = getTables();

    const float s = (shape >= 0.0f) ? std::min (shape, 3.0f) : 0.0f;
    if (s < 1.0f)
    {
        low = t.sineTable;
        high = t.triangleTable;
        return s;
    }
    if (s < 2.0f)
    {
        low = t.triangleTable;
        high = t.sawTable;
        return s - 1.0f;
    }
    low = t.sawTable;
    high = t.steppedSawTable;
    return std::min (std::max (s - 2.0f, 0.0f), 1.0f);
}

inline float WavetableOscillator::getSample (float shape, double phaseOffset) const noexcept
{
    double p = phase + phaseOffset;
    if (! (p >= 0.0 && p < twoPiD))
    {
        if (! std::isfinite (p))
            p = std::isfinite (phase) ? phase : 0.0;
        p = wrapPhase (p);
    }

    float pos = static_cast<float> (p * (1.0 / twoPiD)) * 4096.0f;
    pos = (pos >= 0.0f) ? std::min (pos, 4095.0f) : 0.0f;

    const int i = static_cast<int> (pos);
    float frac = pos - static_cast<float> (i);
    frac = (frac >= 0.0f) ? std::min (frac, 1.0f) : 0.0f;
    const int idx = i & (tableSize - 1);

    const float* low;
    const float* high;
    const float w = morphTables (shape, low, high);
    const float a = readTable (low, idx, frac);
    const float b = readTable (high, idx, frac);
    return a + (b - a) * w;
}

inline void WavetableOscillator::advance() noexcept
{
    phase += phaseIncrement;
    if (phase >= 0.0 && phase < twoPiD)
        return;
    if (! std::isfinite (phase))
        phase = 0.0;
    phase = wrapPhase (phase);
}
