#pragma once

#include "ScaffoldEngine.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

// The seven partials of a sounding voice through one render block, side by
// side in two four-lane groups: lanes 0-6 are the partials, lane 7 repeats
// partial 6 at zero gain. Each lane does exactly the steps of its
// oscillator's getSample and advance; a lane outside the usual ranges takes
// the oscillator's own scalar path. The phases, drift phases and the shapes'
// tables stay here through the block (in registers in the loop) and go back
// to the engine with store. All of it is inline, for the same reason as
// LadderSchedule: an out-of-line call would keep the state in memory.
class PartialLanes
{
public:
    static constexpr int numPartials = ScaffoldEngine::numPartials;
    using Float4 = vecmath::Float4;
    using Double2 = vecmath::Double2;

    // One value per lane: partials 0-3, then 4-6 and the pad lane.
    struct Values
    {
        Float4 half[2];

        void store (float* eight) const noexcept
        {
            half[0].store (eight);
            half[1].store (eight + 4);
        }
        static Values load (const float* eight) noexcept { return { { Float4::load (eight), Float4::load (eight + 4) } }; }
    };

    // The onset spans follow the warp and attack, read once per block.
    TALVEX_ALWAYS_INLINE explicit PartialLanes (ScaffoldEngine& voice) noexcept;

    // New harmonic ratios, or new normalised amplitudes (lane 7's is 0).
    void setRatios (const float* ratios) noexcept { setLanes (ratioLanes, ratios, ratios[numPartials - 1]); }
    void setAmplitudes (const float* amps) noexcept { setLanes (ampLanes, amps, 0.0f); }

    // The scaffold moved: the shapes' and pans' smoothers run again.
    void retarget() noexcept { shapesMoving = true; }

    TALVEX_ALWAYS_INLINE void stepShapesAndPans() noexcept;
    TALVEX_ALWAYS_INLINE Values onset (float sinceStart) const noexcept;
    TALVEX_ALWAYS_INLINE Values stepFrequencies (float pitch) noexcept;
    TALVEX_ALWAYS_INLINE Values gains (const Values& onset, const Values& frequency, float cutoff) const noexcept;

    // The read at each channel's phase offset. With the Haas delay on and
    // every delayed partial's right channel tapping the ring of left reads,
    // of the right reads only the first partial's is heard.
    template <bool phaseModulated>
    TALVEX_ALWAYS_INLINE void read (double offsetLeft, double offsetRight, float girth, Values& left, Values& right) noexcept;

    TALVEX_ALWAYS_INLINE void haasDelay (Values& left, Values& right, float girth, int offsetLeft, int offsetRight) noexcept;
    TALVEX_ALWAYS_INLINE void pan (const Values& left, const Values& right, const Values& gain, Values& outLeft, Values& outRight) const noexcept;
    TALVEX_ALWAYS_INLINE void advance (const Values& frequency) noexcept;

    // Phases, drift phases and the last frequencies back to the voice.
    TALVEX_ALWAYS_INLINE void store() noexcept;

private:
    static void setLanes (Float4* lanes, const float* seven, float pad) noexcept
    {
        lanes[0] = Float4::lanes (seven[0], seven[1], seven[2], seven[3]);
        lanes[1] = Float4::lanes (seven[4], seven[5], seven[6], pad);
    }

    // Lane j of the phases is oscillator j's (lane 7 repeats 6).
    static double phaseOf (const Double2* p, int j) noexcept { return (j & 1) == 0 ? p[j / 2].lane0() : p[j / 2].lane1(); }
    TALVEX_ALWAYS_INLINE void loadPhases() noexcept;
    TALVEX_ALWAYS_INLINE void readAt (const Double2* p, double offset, Values& result) noexcept;

    static constexpr double turn = enginemath::twoPi;

    ScaffoldEngine& voice;
    Float4 spans[2], driftSteps[2], drifts[2], ratioLanes[2], ampLanes[2];
    float maxSpan = 0.0f;

    Double2 phases[4], radians[4];
    // Phases in [0, 2 pi) and increments of at most pi (20 kHz at 40 kHz or
    // more) stay in range through each step and its one wrap: no lane then
    // needs checking for the oscillators' own paths, unless modulated.
    bool phasesInRange = true;

    alignas (16) float lastFrequency[8] {};
    bool frequencySet = false;

    // Shapes and pans only move while their smoothers do; while none does
    // their lanes stand, and so do the tables each lane reads.
    bool shapesMoving = true;
    alignas (16) float shapes[8] {}, gainsLeft[8] {}, gainsRight[8] {};
    Float4 weights[2], panLeft[2], panRight[2];
    const float* lowTable[8] {};
    const float* highTable[8] {};

    // The taps follow the girth and the stereo LFO's whole-sample offsets only.
    bool allPartialsDelayed = true;
    float tapsGirth = -1.0f;
    int tapsOffsetLeft = 0, tapsOffsetRight = 0, tapsLeft[numPartials] {}, tapsRight[numPartials] {};
};

inline PartialLanes::PartialLanes (ScaffoldEngine& v) noexcept : voice (v)
{
    const float rate = (float) voice.sampleRate;
    const float absWarp = std::abs (voice.envWarp);
    float onsetSpan[numPartials], driftStep[numPartials];
    for (int j = 0; j < numPartials; ++j)
    {
        const float position = voice.envWarp >= 0.0f ? (float) j : (float) (6 - j);
        onsetSpan[j] = (absWarp * 0.05f * position + voice.ampAttack) * rate;
        driftStep[j] = ScaffoldEngine::partialDriftRates[j] / rate;
        maxSpan = std::max (maxSpan, onsetSpan[j]);
    }
    setLanes (spans, onsetSpan, onsetSpan[6]);
    setLanes (driftSteps, driftStep, driftStep[6]);
    setLanes (drifts, voice.driftPhase, voice.driftPhase[6]);
    setRatios (voice.partialRatio);

    loadPhases();
    for (int q = 0; q < 4; ++q)
        radians[q] = Double2::lanes (voice.oscillators[2 * q].getRadiansPerSample(),
                                     voice.oscillators[std::min (2 * q + 1, numPartials - 1)].getRadiansPerSample());
    for (const auto& osc : voice.oscillators)
        phasesInRange = phasesInRange && osc.getPhase() >= 0.0 && osc.getPhase() < turn
                        && 20000.0 * osc.getRadiansPerSample() <= 0.5 * turn;

    for (int j = 1; j < numPartials; ++j)
        allPartialsDelayed = allPartialsDelayed && voice.partials[j].delayLength > 0;
}

inline void PartialLanes::loadPhases() noexcept
{
    for (int q = 0; q < 4; ++q)
        phases[q] = Double2::lanes (voice.oscillators[2 * q].getPhase(),
                                    voice.oscillators[std::min (2 * q + 1, numPartials - 1)].getPhase());
}

inline void PartialLanes::store() noexcept
{
    alignas (16) float drift[8];
    drifts[0].store (drift);
    drifts[1].store (drift + 4);
    for (int j = 0; j < numPartials; ++j)
    {
        voice.driftPhase[j] = drift[j];
        voice.oscillators[j].setPhase (phaseOf (phases, j));
        if (frequencySet)
            voice.oscillators[j].setFrequency ((double) lastFrequency[j]);
    }
}

inline void PartialLanes::stepShapesAndPans() noexcept
{
    if (! shapesMoving)
        return;

    shapesMoving = false;
    for (int j = 0; j < numPartials; ++j)
    {
        auto& slot = voice.partials[j];
        shapes[j] = slot.shape.getNextValue();
        gainsLeft[j] = slot.gainLeft.getNextValue();
        gainsRight[j] = slot.gainRight.getNextValue();
        shapesMoving = shapesMoving || slot.shape.isSmoothing() || slot.gainLeft.isSmoothing() || slot.gainRight.isSmoothing();
    }
    shapes[7] = shapes[6];
    gainsLeft[7] = gainsRight[7] = 0.0f;

    // Each smoothed shape becomes its two tables and the second's weight.
    for (int j = 0; j < 8; ++j)
        shapes[j] = WavetableOscillator::morphTables (shapes[j], lowTable[j], highTable[j]);
    weights[0] = Float4::load (shapes);
    weights[1] = Float4::load (shapes + 4);
    panLeft[0] = Float4::load (gainsLeft);
    panLeft[1] = Float4::load (gainsLeft + 4);
    panRight[0] = Float4::load (gainsRight);
    panRight[1] = Float4::load (gainsRight + 4);
}

inline PartialLanes::Values PartialLanes::onset (float sinceStart) const noexcept
{
    // A count at or past the span gives a ratio of at least 1, clamped to 1.
    Values ramp { { Float4::broadcast (1.0f), Float4::broadcast (1.0f) } };
    if (sinceStart < maxSpan)
    {
        const Float4 count = Float4::broadcast (sinceStart);
        for (int h = 0; h < 2; ++h)
            ramp.half[h] = selectGreater (spans[h], count, count / spans[h], ramp.half[h]);
    }
    return ramp;
}

inline PartialLanes::Values PartialLanes::stepFrequencies (float pitch) noexcept
{
    Values frequency;
    const Float4 one = Float4::broadcast (1.0f);
    for (int h = 0; h < 2; ++h)
    {
        Float4 dp = drifts[h] + driftSteps[h];
        dp = selectGreater (one, dp, dp, dp - one);
        drifts[h] = dp;
        // The phase stays in [0, 1) as it runs; floor is for anything else.
        Float4 frac = dp;
        if (! vecmath::allInRange (dp, 0.0f, 1.0f))
        {
            alignas (16) float v[4];
            dp.store (v);
            for (float& x : v)
                x = (x >= 0.0f && x < 1.0f) ? x : x - std::floor (x);
            frac = Float4::load (v);
        }
        const Float4 four = Float4::broadcast (4.0f);
        const Float4 triangle = selectGreater (Float4::broadcast (0.5f), frac, four * frac - one, Float4::broadcast (3.0f) - four * frac);
        Float4 f = (Float4::broadcast (pitch) * ratioLanes[h]) * (triangle * 0.001f + 1.0f);
        if (! vecmath::allInRange (f, 8.0f, std::nextafter (20000.0f, 1.0e9f)))
        {
            alignas (16) float v[4];
            f.store (v);
            for (float& x : v)
                if (! (x >= 8.0f && x <= 20000.0f))
                    x = ! std::isfinite (x) ? 440.0f : (x < 8.0f ? 8.0f : 20000.0f);
            f = Float4::load (v);
        }
        frequency.half[h] = f;
    }
    frequency.store (lastFrequency);
    frequencySet = true;
    return frequency;
}

inline PartialLanes::Values PartialLanes::gains (const Values& onsetRamp, const Values& frequency, float cutoff) const noexcept
{
    Values gain { { onsetRamp.half[0] * ampLanes[0], onsetRamp.half[1] * ampLanes[1] } };
    // Partials above the filter cutoff are attenuated.
    if (anyNotAtMost (frequency.half[0], Float4::broadcast (cutoff)) || anyNotAtMost (frequency.half[1], Float4::broadcast (cutoff)))
    {
        alignas (16) float v[8];
        for (int j = 0; j < 8; ++j)
            v[j] = lastFrequency[j] <= cutoff ? 1.0f : std::exp (-(lastFrequency[j] - cutoff) * 0.0008f);
        gain.half[0] = gain.half[0] * Float4::load (v);
        gain.half[1] = gain.half[1] * Float4::load (v + 4);
    }
    return gain;
}

// One read of all eight lanes at the phases p; a lane outside [0, 2 pi)
// (after the one wrap the oscillator would make) reads through it.
inline void PartialLanes::readAt (const Double2* p, double offset, Values& result) noexcept
{
    bool usual = true;
    Double2 wrapped[4];
    for (int q = 0; q < 4; ++q)
    {
        wrapped[q] = p[q];
        if (offset != 0.0)
        {
            const Double2 x = p[q] + Double2::broadcast (offset);
            // One step of the oscillator's wrap, exactly as it steps.
            usual = usual && allInRange (x, -turn, 2.0 * turn);
            const Double2 below = selectGreater (Double2::broadcast (0.0), x, x + Double2::broadcast (turn), x);
            wrapped[q] = selectGreater (Double2::broadcast (turn), x, below, x - Double2::broadcast (turn));
        }
        else
        {
            usual = usual && (phasesInRange || allInRange (p[q], 0.0, turn));
        }
    }

    for (int h = 0; h < 2; ++h)
    {
        const Double2 scale = Double2::broadcast (1.0 / turn);
        Float4 pos = vecmath::narrow (wrapped[2 * h] * scale, wrapped[2 * h + 1] * scale) * 4096.0f;
        pos = min (max (pos, Float4::broadcast (0.0f)), Float4::broadcast (4095.0f));
        alignas (16) int index[4];
        vecmath::truncate (pos, index);
        const Float4 frac = min (max (pos - vecmath::truncated (pos), Float4::broadcast (0.0f)), Float4::broadcast (1.0f));

        const int j0 = 4 * h;
        const auto at = [&] (const float* const* table, int offsetIndex) {
            return Float4::lanes (table[j0][(index[0] & 4095) + offsetIndex], table[j0 + 1][(index[1] & 4095) + offsetIndex],
                                  table[j0 + 2][(index[2] & 4095) + offsetIndex], table[j0 + 3][(index[3] & 4095) + offsetIndex]);
        };
        const Float4 a0 = at (lowTable, 0), a1 = at (lowTable, 1);
        const Float4 b0 = at (highTable, 0), b1 = at (highTable, 1);
        const Float4 a = a0 + (a1 - a0) * frac;
        const Float4 b = b0 + (b1 - b0) * frac;
        result.half[h] = a + (b - a) * weights[h];
    }

    if (! usual)
    {
        alignas (16) float values[8];
        result.store (values);
        for (int j = 0; j < numPartials; ++j)
        {
            voice.oscillators[j].setPhase (phaseOf (p, j));
            values[j] = voice.oscillators[j].getSample (voice.partials[j].shape.getCurrentValue(), offset);
        }
        values[7] = values[6];
        result = Values::load (values);
    }
}

template <bool phaseModulated>
inline void PartialLanes::read (double offsetLeft, double offsetRight, float girth, Values& left, Values& right) noexcept
{
    // One read, or one per channel when each has its own phase modulation
    // (a single call site, so the read is inlined).
    const bool rightFromRing = phaseModulated && girth > 0.0f && allPartialsDelayed;
    const int reads = phaseModulated && ! rightFromRing ? 2 : 1;
    for (int c = 0; c < reads; ++c)
        readAt (phases, phaseModulated ? (c == 0 ? offsetLeft : offsetRight) : 0.0, c == 0 ? left : right);
    if (reads == 1)
    {
        right = left;
        if (rightFromRing)
        {
            // Lane 0's right read; the Haas delay leaves partial 0 undelayed.
            voice.oscillators[0].setPhase (phases[0].lane0());
            right.half[0] = right.half[0].withLane0 (voice.oscillators[0].getSample (voice.partials[0].shape.getCurrentValue(), offsetRight));
        }
    }
}

// The ring carries the left read; each channel taps it.
inline void PartialLanes::haasDelay (Values& left, Values& right, float girth, int offsetLeft, int offsetRight) noexcept
{
    if (! (girth > 0.0f))
        return;

    alignas (16) float inL[8], inR[8];
    left.store (inL);
    right.store (inR);
    if (girth != tapsGirth || offsetLeft != tapsOffsetLeft || offsetRight != tapsOffsetRight)
    {
        tapsGirth = girth;
        tapsOffsetLeft = offsetLeft;
        tapsOffsetRight = offsetRight;
        for (int j = 0; j < numPartials; ++j)
        {
            const int base = (int) ((float) voice.partials[j].delayLength * girth);
            tapsLeft[j] = std::clamp (base + offsetLeft, 0, PartialSlot::delaySize - 1);
            tapsRight[j] = std::clamp (base + offsetRight, 0, PartialSlot::delaySize - 1);
        }
    }

    for (int j = 0; j < numPartials; ++j)
    {
        auto& slot = voice.partials[j];
        if (slot.delayLength <= 0)
            continue;

        const float sL = inL[j];
        const int tapLeft = tapsLeft[j];
        const int tapRight = tapsRight[j];

        if (tapLeft == 0 && tapRight == 0)
        {
            inR[j] = sL;
        }
        else
        {
            constexpr int mask = PartialSlot::delaySize - 1;
            slot.delay[slot.delayWritePos] = sL;
            inL[j] = tapLeft > 0 ? slot.delay[(slot.delayWritePos - tapLeft) & mask] : sL;
            inR[j] = tapRight > 0 ? slot.delay[(slot.delayWritePos - tapRight) & mask] : sL;
            slot.delayWritePos = (slot.delayWritePos + 1) & mask;
            if (slot.delayUsed < PartialSlot::delaySize)
                ++slot.delayUsed;
        }
    }
    left = Values::load (inL);
    right = Values::load (inR);
}

inline void PartialLanes::pan (const Values& left, const Values& right, const Values& gain, Values& outLeft, Values& outRight) const noexcept
{
    for (int h = 0; h < 2; ++h)
    {
        outLeft.half[h] = (left.half[h] * gain.half[h]) * panLeft[h];
        outRight.half[h] = (right.half[h] * gain.half[h]) * panRight[h];
    }
}

// Increment = frequency x radians per sample, then the one wrap.
inline void PartialLanes::advance (const Values& frequency) noexcept
{
    Double2 increment[4];
    vecmath::widen (frequency.half[0], increment[0], increment[1]);
    vecmath::widen (frequency.half[1], increment[2], increment[3]);
    bool usual = true;
    Double2 before[4];
    for (int q = 0; q < 4; ++q)
    {
        before[q] = phases[q];
        increment[q] = increment[q] * radians[q];
        const Double2 x = phases[q] + increment[q];
        phases[q] = selectGreater (Double2::broadcast (turn), x, x, x - Double2::broadcast (turn));
        usual = usual && (phasesInRange || (allInRange (x, 0.0, 2.0 * turn) && allInRange (phases[q], 0.0, turn)));
    }
    if (! usual)
    {
        for (int j = 0; j < numPartials; ++j)
        {
            auto& osc = voice.oscillators[j];
            osc.setPhase (phaseOf (before, j));
            osc.setFrequency ((double) lastFrequency[j]);
            osc.advance();
        }
        loadPhases();
    }
}
