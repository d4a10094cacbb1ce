/*
 * Checks BodySaturator, whose process takes seven partials per channel plus velocity, depth and
 * girth and writes one stereo frame. Partial 0 feeds a cubic low band, partial 2 a mid band
 * through asymmetricTanh, and partial 5 a high band through dispersiveSaturate, with a
 * DispersionState per channel. Each call stores its mid and high outputs in prevMid and prevHigh
 * fields, and the next call feeds them into the other channel. The coupling tests therefore make
 * two calls on one instance and read those fields between the calls.
 */
#include <gtest/gtest.h>

#include "core/engine/BodySaturator.h"

#include <cmath>
#include <limits>
#include <random>

namespace
{
// Zero-initialised, so only the bands a test sets carry signal.
struct Partials
{
    float left[7] {};
    float right[7] {};
};

// Runs one call with a single band driven on the left channel.
float lowBandOut (float x, float velocity)
{
    BodySaturator body;
    Partials p;
    p.left[0] = x;
    float out[2] {};
    // With only left[0] set, out[0] is the low-band response alone.
    body.process (out, p.left, p.right, velocity, 0.0f, 0.0f);
    return out[0];
}

// True only when every section's x1 and y1 memories are exactly zero.
bool stateIsZero (const DispersionState& s)
{
    for (const auto& sec : s.sections)
        if (sec.x1 != 0.0f || sec.y1 != 0.0f)
            return false;
    return true;
}
}

TEST (BodySaturator, SilenceInSilenceOut)
{
    for (float v : { 0.0f, 1.0f })
        for (float d : { 0.0f, 1.0f })
            for (float g : { 0.0f, 0.5f, 1.0f })
            {
                BodySaturator body;
                Partials p;
                // Seeded with 9 so the test also proves that process writes the frame rather than
                // adding to it.
                float out[2] { 9.0f, 9.0f };
                body.process (out, p.left, p.right, v, d, g);
                EXPECT_EQ (out[0], 0.0f);
                EXPECT_EQ (out[1], 0.0f);
            }
}

TEST (BodySaturator, LowBandCurve)
{
    struct Case { float x, velocity, expected; };
    // The expected values follow x − x³/3: 0.5 − 0.125/3 = 0.4583333, 1.5 − 1.125 = 0.375, and 2 −
    // 8/3 = −0.6667, so the curve is not held at its peak. Velocity changes only negative inputs
    // here, and 1.5 gives the same result as 1.
    const Case cases[] {
        { 0.5f, 0.0f, 0.4583333f },
        { 1.5f, 0.0f, 0.375f },
        { 2.0f, 1.0f, -0.6666667f },
        { -0.5f, 0.0f, -0.4583333f },
        { -0.5f, 1.0f, -0.4875120f },
        { -0.5f, 1.5f, -0.4875120f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (lowBandOut (c.x, c.velocity), c.expected, 1.0e-6f) << c.x << " v " << c.velocity;
}

TEST (BodySaturator, MidBandCurve)
{
    // The positive half is 0.8853516 at any velocity, while the negative half moves from
    // −0.8853516 at velocity 0 to −0.7724819 at velocity 1.
    for (float v : { 0.0f, 0.4f, 1.0f })
        EXPECT_NEAR (BodySaturator::asymmetricTanh (1.0f, v), 0.8853516f, 1.0e-6f);
    EXPECT_NEAR (BodySaturator::asymmetricTanh (-1.0f, 0.0f), -0.8853516f, 1.0e-6f);
    EXPECT_NEAR (BodySaturator::asymmetricTanh (-1.0f, 1.0f), -0.7724819f, 1.0e-6f);
}

TEST (BodySaturator, HighBandDispersesFromZeroState)
{
    DispersionState state;
    // From zero state, each section's y1 holds its output for input 0.5. The last check ties the
    // result to the third section: tanh(0.35 + 0.294294) − tanh(0.35).
    const float y = BodySaturator::dispersiveSaturate (0.5f, 1.0f, state);
    EXPECT_NEAR (state.sections[0].y1, -0.455f, 1.0e-6f);
    EXPECT_NEAR (state.sections[1].y1, -0.35035f, 1.0e-6f);
    EXPECT_NEAR (state.sections[2].y1, 0.294294f, 1.0e-6f);
    EXPECT_NEAR (y, 0.2314407f, 1.0e-6f);
    EXPECT_NEAR (y, std::tanh (0.644294f) - std::tanh (0.35f), 1.0e-6f);
}

TEST (BodySaturator, GirthZeroClipsHighBandAndKeepsStateIdle)
{
    for (float girth : { 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
    {
        BodySaturator body;
        Partials p;
        p.left[5] = 0.6f;
        p.left[6] = 0.5f;
        p.right[6] = -0.3f;
        float out[2] {};
        body.process (out, p.left, p.right, 0.5f, 1.0f, girth);
        // The left high partials sum to 1.1, yet 0.7 is expected, while the right's −0.3 passes
        // unchanged.
        EXPECT_FLOAT_EQ (out[0], 0.7f);
        EXPECT_FLOAT_EQ (out[1], -0.3f);
        EXPECT_TRUE (stateIsZero (body.dispersionLeft));
        EXPECT_TRUE (stateIsZero (body.dispersionRight));
    }
}

TEST (BodySaturator, CrossCouplingUsesOtherChannelsPreviousOutput)
{
    Partials p;
    p.left[2] = 0.4f;   // mid, left only
    p.right[5] = 0.3f;  // high, right only

    // Coupled: the second call's left output carries 0.08 * prevMidRight etc.
    BodySaturator body;
    float first[2] {}, second[2] {};
    body.process (first, p.left, p.right, 0.0f, 1.0f, 1.0f);
    // Read between the calls, because the second call overwrites these fields.
    const float prevMidL = body.prevMidLeft;
    const float prevHighR = body.prevHighRight;
    EXPECT_EQ (prevMidL, BodySaturator::asymmetricTanh (0.4f, 0.0f));
    EXPECT_EQ (body.prevMidRight, 0.0f);

    Partials silent;
    body.process (second, silent.left, silent.right, 0.0f, 1.0f, 1.0f);
    // The silent call's right mid output is asymmetricTanh of 0.08 times the left's previous mid
    // output.
    EXPECT_NEAR (body.prevMidRight, BodySaturator::asymmetricTanh (0.08f * prevMidL, 0.0f), 1.0e-7f);
    EXPECT_NE (second[0], 0.0f);
    EXPECT_NE (second[1], 0.0f);
    EXPECT_NE (prevHighR, 0.0f);

    // Depth 0 removes the coupling whatever the girth: the mid band of the silent call is 0.
    BodySaturator flat;
    flat.process (first, p.left, p.right, 0.0f, 0.0f, 1.0f);
    flat.process (second, silent.left, silent.right, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ (flat.prevMidLeft, 0.0f);
    EXPECT_EQ (flat.prevMidRight, 0.0f);
}

TEST (BodySaturator, ResetClearsEverything)
{
    BodySaturator body;
    Partials p;
    for (int i = 0; i < 7; ++i)
    {
        p.left[i] = 0.2f * (float) i;
        p.right[i] = -0.1f * (float) i;
    }
    float out[2] {};
    // Four calls at full controls move the state away from zero before reset is called.
    for (int n = 0; n < 4; ++n)
        body.process (out, p.left, p.right, 1.0f, 1.0f, 1.0f);
    body.reset();
    EXPECT_EQ (body.prevMidLeft, 0.0f);
    EXPECT_EQ (body.prevHighRight, 0.0f);
    EXPECT_TRUE (stateIsZero (body.dispersionLeft));
    EXPECT_TRUE (stateIsZero (body.dispersionRight));
}

TEST (BodySaturator, OutputStaysFiniteForAnyInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] { nan, inf, -inf, 1.0e30f, -1.0e30f };

    // The fixed seed keeps all 20000 frames, and any failing n, reproducible.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> sig (-3.0f, 3.0f);
    std::uniform_real_distribution<float> ctl (-0.5f, 1.5f);
    std::uniform_int_distribution<int> pick (0, 9);

    auto draw = [&] (std::uniform_real_distribution<float>& d) {
        const int k = pick (rng);
        return k < 5 ? specials[k] : d (rng);
    };

    BodySaturator body;
    for (int n = 0; n < 20000; ++n)
    {
        Partials p;
        for (int i = 0; i < 7; ++i)
        {
            // About one value in ten takes draw, and half of those draws are specials.
            p.left[i] = pick (rng) == 0 ? draw (sig) : sig (rng);
            p.right[i] = pick (rng) == 0 ? draw (sig) : sig (rng);
        }
        float out[2] {};
        body.process (out, p.left, p.right, draw (ctl), draw (ctl), draw (ctl));
        ASSERT_TRUE (std::isfinite (out[0]) && std::isfinite (out[1])) << n;
    }

    // One state is shared across these calls, so a non-finite value stored in it would reach later
    // results.
    DispersionState state;
    for (float x : specials)
        for (float amount : specials)
            EXPECT_TRUE (std::isfinite (BodySaturator::dispersiveSaturate (x, amount, state)));
    for (float x : specials)
        for (float v : specials)
            EXPECT_TRUE (std::isfinite (BodySaturator::asymmetricTanh (x, v)));
}
