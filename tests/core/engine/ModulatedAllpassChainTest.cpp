/*
 * Tests ModulatedAllpassChain, a stereo chain of allpass sections with one-sample state (x1, y1)
 * whose coefficients move with four LFO phases. The tests look at its public state. prepare sets
 * phases, increments and rate, and process advances the LFOs before it uses them. reset brings
 * back the first output. Beyond that, the chain must keep an impulse's energy, keep equal channels
 * equal, ignore empty or negative counts, wrap its phases and stay finite for bad samples or
 * rates.
 */
#include <gtest/gtest.h>

#include "core/engine/ModulatedAllpassChain.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double engineRate = 4.0 * 44100.0;
}

// Start phases are compared exactly. Increments use EXPECT_FLOAT_EQ because each is a rate divided
// by the engine rate.
TEST (ModulatedAllpassChain, PrepareSetsIncrementsAndStartPhases)
{
    ModulatedAllpassChain chain;
    chain.prepare (engineRate);
    const float start[4] { 0.0f, 1.5707963f, 3.1415927f, 4.712389f };
    const float rates[4] { 0.50265485f, 0.5843363f, 0.6723009f, 0.75398225f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (chain.lfoPhase[k], start[k]);
        EXPECT_FLOAT_EQ (chain.lfoIncrement[k], (float) (rates[k] / engineRate));
    }
    EXPECT_EQ (chain.sampleRate, engineRate);
}

TEST (ModulatedAllpassChain, FirstCoefficientUsesAdvancedPhase)
{
    ModulatedAllpassChain chain;
    chain.prepare (engineRate);
    for (int pass = 0; pass < 2; ++pass)
    {
        float l = 1.0f, r = 0.0f;
        chain.process (&l, &r, 1);
        // The first sample's coefficient comes from the phase after one increment, sin(0 +
        // increment), scaled by 0.015 around 0.42.
        const float a = std::sin (chain.lfoIncrement[0]) * 0.015f + 0.42f;
        // An impulse into a cleared section leaves -a as its output.
        EXPECT_FLOAT_EQ (chain.sectionsLeft[0].y1, -a);
        // The right input is 0, so the right section's state must stay 0.
        EXPECT_EQ (chain.sectionsRight[0].y1, 0.0f);

        // Run on, then reset must bring back the same first sample.
        std::vector<float> bl (3000, 0.3f), br (3000, -0.2f);
        chain.process (bl.data(), br.data(), (int) bl.size());
        // On the second pass the same impulse must give the same y1, so reset has to return the
        // phases and section states to what prepare left.
        chain.reset();
    }
}

TEST (ModulatedAllpassChain, EqualChannelsStayEqual)
{
    ModulatedAllpassChain chain;
    chain.prepare (engineRate);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> left (5000), right;
    for (auto& v : left)
        v = noise (rng);
    right = left;
    // Both channels read the same LFOs, so identical inputs must give bit-identical outputs.
    chain.process (left.data(), right.data(), (int) left.size());
    EXPECT_EQ (left, right);
}

TEST (ModulatedAllpassChain, NoSamplesChangesNothing)
{
    ModulatedAllpassChain chain;
    chain.prepare (engineRate);
    float l = 0.7f, r = -0.4f;
    chain.process (&l, &r, 1);
    // The copy is taken after one processed sample, so the sections hold non-zero state that a
    // stray update would change.
    const ModulatedAllpassChain before = chain;
    float bl = 0.5f, br = 0.5f;
    chain.process (&bl, &br, 0);
    // Zero and negative counts must neither touch the buffers nor advance the phases or section
    // states.
    chain.process (&bl, &br, -3);
    EXPECT_EQ (bl, 0.5f);
    EXPECT_EQ (br, 0.5f);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (chain.lfoPhase[k], before.lfoPhase[k]);
        EXPECT_EQ (chain.sectionsLeft[k].x1, before.sectionsLeft[k].x1);
        EXPECT_EQ (chain.sectionsLeft[k].y1, before.sectionsLeft[k].y1);
    }
}

TEST (ModulatedAllpassChain, ImpulseKeepsItsEnergy)
{
    ModulatedAllpassChain chain;
    chain.prepare (engineRate);
    std::vector<float> left (8192, 0.0f), right (8192, 0.0f);
    left[0] = 1.0f;
    // The right impulse comes 100 samples later with negative sign. An allpass passes energy
    // unchanged, so each channel's sum of squares must stay near 1 even with moving coefficients.
    right[100] = -1.0f;
    chain.process (left.data(), right.data(), (int) left.size());

    double el = 0.0, er = 0.0;
    for (size_t n = 0; n < left.size(); ++n)
    {
        el += (double) left[n] * left[n];
        er += (double) right[n] * right[n];
    }
    EXPECT_NEAR (el, 1.0, 1.0e-4);
    EXPECT_NEAR (er, 1.0, 1.0e-4);
    EXPECT_NE (left[0], 1.0f); // phase changed: not a pass-through
}

TEST (ModulatedAllpassChain, LfoPhasesWrapWithinOneTurn)
{
    ModulatedAllpassChain chain;
    // At rate 100 each increment is large, so the phases wrap many times in 20000 samples and any
    // phase left outside [0, 2π) would show.
    chain.prepare (100.0); // fast turns at a low rate
    std::vector<float> l (20000, 0.1f), r (20000, 0.1f);
    chain.process (l.data(), r.data(), (int) l.size());
    for (float p : chain.lfoPhase)
    {
        EXPECT_GE (p, 0.0f);
        EXPECT_LT (p, 6.2831855f);
    }
}

TEST (ModulatedAllpassChain, OutputStaysFiniteForAnyInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] { nan, inf, -inf, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max() };

    // Rates of 0, negative, NaN and infinity are fed to prepare as well. Output must stay finite
    // even when no normal increment can be derived from them.
    for (double rate : { engineRate, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity() })
    {
        ModulatedAllpassChain chain;
        chain.prepare (rate);
        std::mt19937 rng (9);
        std::uniform_real_distribution<float> noise (-2.0f, 2.0f);
        std::uniform_int_distribution<int> pick (0, 19);
        std::vector<float> l (4000), r (4000);
        for (size_t n = 0; n < l.size(); ++n)
        {
            const int k = pick (rng);
            // About a quarter of the samples are NaN, infinities or the largest floats. The right
            // channel draws its own specials independently.
            l[n] = k < 5 ? specials[k] : noise (rng);
            r[n] = pick (rng) < 5 ? specials[pick (rng) % 5] : noise (rng);
        }
        chain.process (l.data(), r.data(), (int) l.size());
        for (size_t n = 0; n < l.size(); ++n)
            ASSERT_TRUE (std::isfinite (l[n]) && std::isfinite (r[n])) << rate << " " << n;
        for (float p : chain.lfoPhase)
            ASSERT_TRUE (std::isfinite (p));
    }
}
