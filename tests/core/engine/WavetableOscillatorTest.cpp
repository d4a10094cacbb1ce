/*
 * Tests the wavetable oscillator and the lookup tables that all instances share. getSample reads
 * the tables at the current phase plus an offset, interpolating between points and morphing
 * between neighbouring shapes, and it leaves the phase unchanged. advance adds the phase increment
 * and wraps the phase into [0, 2π). prepare stores the sample rate, but the increment only changes
 * at the next setFrequency.
 */
#include <gtest/gtest.h>

#include "core/engine/WavetableOscillator.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
// phaseAt divides a full turn into 4096 steps, so phaseAt (1024) is π/2 and reads the sine peak.
constexpr double twoPi = 6.283185307179586;

// Phase that lands exactly on table index idx.
double phaseAt (int idx) { return twoPi * idx / 4096.0; }
}

TEST (WavetableOscillator, TableSpecialPoints)
{
    // Each table has a guard point at index 4096 that repeats index 0, so interpolating past the
    // last point wraps. For example, the saw at 4095 is -1 + 2·4095/4096 = 0.99951171875.
    const auto& t = WavetableOscillator::getTables();

    EXPECT_EQ (t.sineTable[1024], 1.0f);
    EXPECT_EQ (t.sineTable[3072], -1.0f);
    EXPECT_EQ (t.triangleTable[512], 0.49999997f);
    EXPECT_EQ (t.triangleTable[0], 0.0f);
    EXPECT_EQ (t.triangleTable[1024], 1.0f);
    EXPECT_EQ (t.triangleTable[3072], -1.0f);
    EXPECT_EQ (t.sawTable[0], -1.0f);
    EXPECT_EQ (t.sawTable[2048], 0.0f);
    EXPECT_EQ (t.sawTable[4095], 0.99951171875f);
    EXPECT_EQ (t.sawTable[4096], -1.0f);

    // The stepped saw holds -1 for its first 257 points and 1 for its last 256.
    for (int i = 0; i <= 256; ++i)
        ASSERT_EQ (t.steppedSawTable[i], -1.0f) << i;
    EXPECT_EQ (t.steppedSawTable[257], -0.75f);
    EXPECT_EQ (t.steppedSawTable[2816], 0.25f);
    EXPECT_EQ (t.steppedSawTable[2817], 0.5f);
    for (int i = 3840; i <= 4095; ++i)
        ASSERT_EQ (t.steppedSawTable[i], 1.0f) << i;
    EXPECT_EQ (t.steppedSawTable[4096], -1.0f);

    EXPECT_EQ (t.sineTable[4096], t.sineTable[0]);
    EXPECT_EQ (t.triangleTable[4096], t.triangleTable[0]);
}

TEST (WavetableOscillator, ShapeSelectsAndMorphsTables)
{
    const auto& t = WavetableOscillator::getTables();
    WavetableOscillator osc;
    const int idx = 700;
    osc.setPhase (phaseAt (idx));

    struct Case { float shape; float expected; };
    // Shapes below 0 read the sine and shapes above 3 read the stepped saw. NaN counts as 0.
    const Case cases[] {
        { 0.0f, t.sineTable[idx] },
        { 1.0f, t.triangleTable[idx] },
        { 2.0f, t.sawTable[idx] },
        { 3.0f, t.steppedSawTable[idx] },
        { -1.0f, t.sineTable[idx] },
        { 7.0f, t.steppedSawTable[idx] },
        { std::numeric_limits<float>::quiet_NaN(), t.sineTable[idx] },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (osc.getSample (c.shape, 0.0), c.expected) << "shape " << c.shape;

    // Between table points: the morph of interpolated values.
    osc.setPhase (twoPi * (idx + 0.25) / 4096.0);
    const float sine = osc.getSample (0.0f, 0.0);
    const float tri = osc.getSample (1.0f, 0.0);
    EXPECT_NEAR (sine, t.sineTable[idx] + (t.sineTable[idx + 1] - t.sineTable[idx]) * 0.25f, 1.0e-6f);
    EXPECT_NEAR (osc.getSample (0.5f, 0.0), 0.5f * (sine + tri), 1.0e-6f);
    EXPECT_NEAR (osc.getSample (2.5f, 0.0), 0.5f * (osc.getSample (2.0f, 0.0) + osc.getSample (3.0f, 0.0)), 1.0e-6f);
}

TEST (WavetableOscillator, PhaseOffsetWraps)
{
    WavetableOscillator osc;
    osc.setPhase (0.3);
    // Offsets that differ by 4π or 20π read the same point, so the offset is wrapped as well.
    EXPECT_FLOAT_EQ (osc.getSample (1.3f, -7.0), osc.getSample (1.3f, 4.0 * 3.141592653589793 - 7.0));
    EXPECT_FLOAT_EQ (osc.getSample (2.0f, 20.0 * 3.141592653589793), osc.getSample (2.0f, 0.0));
    EXPECT_EQ (osc.getPhase(), 0.3); // reading leaves the phase alone

    // Just below a full turn reads the last point alone, never the guard point.
    osc.setPhase (twoPi - 1.0e-9);
    EXPECT_EQ (osc.getSample (2.0f, 0.0), 0.99951171875f);
}

TEST (WavetableOscillator, IncrementAndAdvance)
{
    WavetableOscillator osc;
    osc.setFrequency (440.0);
    // Before prepare is called, the increment uses a rate of 44100.
    EXPECT_DOUBLE_EQ (osc.getPhaseIncrement(), 440.0 * twoPi / 44100.0);

    osc.prepare (4.0 * 44100.0);
    EXPECT_EQ (osc.getPhaseIncrement(), 440.0 * twoPi / 44100.0); // prepare keeps it
    osc.setFrequency (440.0);
    // After prepare, setFrequency uses the new rate: 440·2π/176400 ≈ 0.0156723.
    EXPECT_NEAR (osc.getPhaseIncrement(), 0.015672344303622552, 1.0e-17);

    osc.setPhase (twoPi - 0.01);
    osc.advance();
    // Here 2π - 0.01 + 0.0156723 passes a full turn and wraps to about 0.0056723.
    EXPECT_NEAR (osc.getPhase(), 0.015672344303622552 - 0.01, 1.0e-12);

    // At 176400 the increment is -π/2, which would take a phase of 0.1 below zero, so it must wrap
    // up into range.
    osc.setFrequency (-44100.0);
    osc.setPhase (0.1);
    osc.advance();
    EXPECT_GE (osc.getPhase(), 0.0);
    EXPECT_LT (osc.getPhase(), twoPi);
}

TEST (WavetableOscillator, ResetPhaseStaysBelowATenthOfPi)
{
    WavetableOscillator osc;
    juce::Random random;
    for (int i = 0; i < 2000; ++i)
    {
        osc.resetPhase (random);
        ASSERT_GE (osc.getPhase(), 0.0);
        ASSERT_LT (osc.getPhase(), 3.141592653589793 / 10.0);
    }
}

TEST (WavetableOscillator, ConcurrentFirstReadsAgree)
{
    std::vector<float> results (4, 0.0f);
    std::vector<std::thread> threads;
    for (size_t n = 0; n < results.size(); ++n)
        threads.emplace_back ([&results, n] {
            // Each thread has its own oscillator, but the first reads of the shared tables happen
            // at the same time, and all must still see the finished sine.
            WavetableOscillator osc;
            osc.setPhase (phaseAt (1024));
            results[n] = osc.getSample (0.0f, 0.0);
        });
    for (auto& th : threads)
        th.join();
    for (float r : results)
        EXPECT_EQ (r, 1.0f);
}

TEST (WavetableOscillator, OutputStaysFiniteForAnyInput)
{
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    const double infD = std::numeric_limits<double>::infinity();
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const float infF = std::numeric_limits<float>::infinity();

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> wide (-1.0e6, 1.0e6);

    std::vector<double> offsets { nanD, infD, -infD, 1.0e300, -1.0e300, -twoPi, twoPi, 0.0 };
    std::vector<double> freqs { nanD, infD, -infD, 0.0, 1.0e300, -440.0, 440.0 };
    std::vector<float> shapes { nanF, infF, -infF, -5.0f, 0.3f, 1.7f, 2.2f, 3.0f, 100.0f };
    for (int i = 0; i < 50; ++i)
    {
        offsets.push_back (wide (rng));
        freqs.push_back (wide (rng));
        shapes.push_back (static_cast<float> (wide (rng) * 1.0e-5));
    }

    // A zero, negative or NaN rate, together with NaN or infinite frequencies, offsets and shapes,
    // must still give a finite sample within [-1, 1] and a phase in range after each advance.
    for (double rate : { 0.0, -1.0, nanD, 176400.0 })
    {
        WavetableOscillator osc;
        osc.prepare (rate);
        for (double f : freqs)
        {
            osc.setFrequency (f);
            for (double off : offsets)
                for (float s : shapes)
                {
                    const float y = osc.getSample (s, off);
                    ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f) << f << " " << off << " " << s;
                }
            osc.advance();
            ASSERT_TRUE (osc.getPhase() >= 0.0 && osc.getPhase() < twoPi);
        }
    }
}
