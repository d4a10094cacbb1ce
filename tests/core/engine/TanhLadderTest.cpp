/*
 * Tests TanhLadder::processSample (input, cutoff, resonance, rate) three ways: against fixed
 * figures, against PlainLadder fed the same inputs, and against a second TanhLadder run at the
 * parameters the first one should turn its inputs into. The four stage values and lastOutput carry
 * over between calls, so most cases start from a freshly built ladder. The equivalence cases pin
 * down how cutoff is clamped and how the previous output shifts it. The robustness cases feed NaN,
 * infinities, huge values and odd sample rates, and require finite output and finite state.
 */
#include <gtest/gtest.h>

#include "core/engine/TanhLadder.h"
#include "PlainLadder.h"

#include <cmath>
#include <limits>
#include <random>

namespace
{
// 176400 Hz, four times 44.1 kHz; the fixed figures below hold only at this rate.
constexpr double engineRate = 4.0 * 44100.0;

// The tolerance scales with the expected value, so an expected value of zero needs an exact match;
// the default allows 2e-5 of the value.
void expectRel (float actual, float expected, float rel = 2.0e-5f)
{
    EXPECT_NEAR (actual, expected, std::abs (expected) * rel) << "expected " << expected;
}
}

TEST (TanhLadder, FirstSampleFromClearedState)
{
    TanhLadder ladder;
    const float y = ladder.processSample (0.5f, 1000.0f, 0.0f, engineRate);
    expectRel (ladder.stage[0], 0.0164619f);
    expectRel (ladder.stage[1], 0.000293202f);
    expectRel (ladder.stage[2], 5.22233e-06f);
    expectRel (ladder.stage[3], 9.30167e-08f);
    // The expected output is half of the last stage's expected value (9.30167e-08 / 2 ≈
    // 4.65084e-08).
    expectRel (y, 4.65084e-08f);
    // lastOutput must equal the returned sample exactly, since the next call reads it to shift the
    // cutoff.
    EXPECT_EQ (ladder.lastOutput, y);

    TanhLadder resonant;
    // Resonance changes the first output, to almost twice the unresonant figure, even though
    // lastOutput is still zero, so it acts through more than the cutoff shift tested further down.
    expectRel (resonant.processSample (0.5f, 1000.0f, 4.0f, engineRate), 9.10900e-08f);
}

// From the second sample on the feedback estimate, the stage differences and
// the previous output's push on the cutoff all take part.
TEST (TanhLadder, SecondSampleFollowsTheStateOfTheFirst)
{
    // The cases cover a sign flip at high resonance, a repeated input, a large negative first
    // input and a case with no resonance.
    const struct { float x1, x2, cutoff, resonance; } cases[] = {
        { 0.9f, -0.4f, 15000.0f, 4.0f },
        { 0.9f, 0.9f, 15000.0f, 2.0f },
        { -1.5f, 0.3f, 6000.0f, 3.5f },
        { 0.5f, 0.5f, 1000.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "cutoff " << c.cutoff << " res " << c.resonance);
        TanhLadder ladder;
        PlainLadder plain;
        ladder.processSample (c.x1, c.cutoff, c.resonance, engineRate);
        plain.process (c.x1, c.cutoff, c.resonance, engineRate);
        const float y = ladder.processSample (c.x2, c.cutoff, c.resonance, engineRate);
        const float expected = plain.process (c.x2, c.cutoff, c.resonance, engineRate);
        // Stops the case unless the first stage holds real signal, so the relative comparisons
        // below are not passing against near-zero values.
        ASSERT_GT (std::abs (plain.stage[0]), 1e-3f);
        expectRel (y, expected, 1e-5f);
        for (int k = 0; k < 4; ++k)
            expectRel (ladder.stage[k], plain.stage[k], 1e-5f);
    }

    // Fixed figures for the first case: 4 x 44100 Hz, 0.9 then -0.4 at 15 kHz, resonance 4.
    TanhLadder ladder;
    ladder.processSample (0.9f, 15000.0f, 4.0f, engineRate);
    expectRel (ladder.processSample (-0.4f, 15000.0f, 4.0f, engineRate), 0.0292940f);
    expectRel (ladder.stage[0], 0.0204468f);
    expectRel (ladder.stage[1], 0.219169f);
    expectRel (ladder.stage[2], 0.117092f);
    expectRel (ladder.stage[3], 0.0477576f);
}

// A hundred samples at resonance 2 fill every stage memory before reset.
TEST (TanhLadder, ResetClearsAllMemories)
{
    TanhLadder ladder;
    for (int n = 0; n < 100; ++n)
        ladder.processSample (0.8f, 3000.0f, 2.0f, engineRate);
    ladder.reset();
    for (float s : ladder.stage)
        EXPECT_EQ (s, 0.0f);
    EXPECT_EQ (ladder.lastOutput, 0.0f);
    // After reset the first output matches the cleared-state figure from the first test, so
    // nothing from the earlier run remains.
    expectRel (ladder.processSample (0.5f, 1000.0f, 0.0f, engineRate), 4.65084e-08f);
}

// The previous output pushes the cutoff: compare against a fresh ladder run at the modulated cutoff.
TEST (TanhLadder, CutoffFollowsPreviousOutput)
{
    struct Case { float resonance, last, equivalentCutoff; };
    // Each equivalent cutoff is written out in the comments beside it; with resonance 4 and last
    // -1, 1000 - 2400 lands below zero and is clamped to the 20 Hz floor.
    const Case cases[] {
        { 4.0f, 1.0f, 3400.0f },   // 1000 + 4 * 600
        { 4.0f, -1.0f, 20.0f },    // pushed below the floor
        { 0.0f, 5.0f, 1000.0f },   // no resonance, no modulation
        { 2.0f, 0.1f, 1120.0f },   // 1000 + 0.2 * min (750, 600)
    };
    for (const auto& c : cases)
    {
        TanhLadder modulated;
        modulated.lastOutput = c.last;
        TanhLadder reference;
        const float a = modulated.processSample (0.5f, 1000.0f, c.resonance, engineRate);
        const float b = reference.processSample (0.5f, c.equivalentCutoff, c.resonance, engineRate);
        // FLOAT_EQ allows a few units in the last place, because the two ladders reach the same
        // cutoff by different arithmetic.
        EXPECT_FLOAT_EQ (a, b) << "res " << c.resonance << " last " << c.last;
    }
}

TEST (TanhLadder, CutoffLimitsAndBadValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case { double rate; float cutoff, equivalent; };
    // NaN, both infinities and anything too high map to the 21000 Hz ceiling, while a negative
    // finite cutoff maps to the 20 Hz floor. At low rates the ceiling is 0.24 of the rate: 0.24 ×
    // 22050 = 5292 and 0.24 × 64000 = 15360.
    const Case cases[] {
        { engineRate, nan, 21000.0f },
        { engineRate, inf, 21000.0f },
        { engineRate, -inf, 21000.0f },
        { engineRate, 50000.0f, 21000.0f },
        { engineRate, -300.0f, 20.0f },
        { 22050.0, nan, 5292.0f },     // a quarter of the rate (less a margin) below 21000
        { 22050.0, 15000.0f, 5292.0f },
        { 64000.0, 20000.0f, 15360.0f },
    };
    for (const auto& c : cases)
    {
        TanhLadder a, b;
        EXPECT_FLOAT_EQ (a.processSample (0.5f, c.cutoff, 1.0f, c.rate),
                         b.processSample (0.5f, c.equivalent, 1.0f, c.rate))
            << "cutoff " << c.cutoff << " rate " << c.rate;
    }

    TanhLadder a, b;
    // A NaN input behaves exactly like silence, and EXPECT_EQ demands bit-identical output.
    EXPECT_EQ (a.processSample (nan, 1000.0f, 1.0f, engineRate), b.processSample (0.0f, 1000.0f, 1.0f, engineRate));
    TanhLadder c, d;
    // A NaN resonance behaves like zero resonance.
    EXPECT_EQ (c.processSample (0.5f, 1000.0f, nan, engineRate), d.processSample (0.5f, 1000.0f, 0.0f, engineRate));
    TanhLadder e, f;
    // Resonance above 4 is clamped to 4.
    EXPECT_EQ (e.processSample (0.5f, 1000.0f, 9.0f, engineRate), f.processSample (0.5f, 1000.0f, 4.0f, engineRate));
}

TEST (TanhLadder, StaysBoundedAtOversampledRates)
{
    for (double rate : { 176400.0, 192000.0, 384000.0, 768000.0 })
    {
        TanhLadder ladder;
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> noise (-1.5f, 1.5f);
        float peak = 0.0f;
        for (int n = 0; n < 200000; ++n)
        {
            // The cutoff sweeps between 20 and 21000 Hz once about every 6283 samples, so each run
            // passes through the whole range many times at full resonance.
            const float cutoff = 20.0f + 20980.0f * (0.5f + 0.5f * std::sin ((float) n * 0.001f));
            const float y = ladder.processSample (noise (rng), cutoff, 4.0f, rate);
            ASSERT_TRUE (std::isfinite (y));
            peak = std::max (peak, std::abs (y));
        }
        // The upper bound catches runaway self-oscillation; the lower bound catches a ladder that
        // silences itself.
        EXPECT_LT (peak, 10.0f) << rate;
        EXPECT_GT (peak, 0.01f) << rate;
    }
}

TEST (TanhLadder, OutputStaysFiniteForAnyInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] { nan, inf, -inf, 1.0e30f, -1.0e30f, 0.0f };
    const double rates[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 0.0, -44100.0, 1.0e-6, 176400.0 };

    // One ladder runs through all 7 × 6 × 6 × 6 = 1512 combinations, so state left by a bad input
    // has to stay finite for every later call.
    TanhLadder ladder;
    for (double rate : rates)
        for (float x : specials)
            for (float fc : specials)
                for (float r : specials)
                {
                    const float y = ladder.processSample (x, fc, r, rate);
                    ASSERT_TRUE (std::isfinite (y)) << rate << " " << x << " " << fc << " " << r;
                    ASSERT_TRUE (std::isfinite (ladder.lastOutput));
                }

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> sig (-10.0f, 10.0f);
    // The ranges go past the limits on purpose: negative cutoffs, cutoffs far above the ceiling,
    // and resonance below 0 and above 4.
    std::uniform_real_distribution<float> cut (-1000.0f, 100000.0f);
    std::uniform_real_distribution<float> res (-1.0f, 6.0f);
    TanhLadder random;
    for (int n = 0; n < 50000; ++n)
        ASSERT_TRUE (std::isfinite (random.processSample (sig (rng), cut (rng), res (rng), engineRate)));
}
