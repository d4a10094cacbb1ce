/*
 * Checks vecmath's four-lane tanh4, tan4 and sin4, which overwrite a 16-byte-aligned float[4] in
 * place, and the scalar tanh1. Each one is compared with double-precision standard-library values
 * over a dense grid and then with special values. Each grid step fills four consecutive points and
 * copies them first, so the exact value is computed from the original input rather than from the
 * overwritten lane. The special-value checks also mix a NaN with ordinary values in one call, to
 * show that lanes do not affect each other.
 */
#include <gtest/gtest.h>

#include "core/engine/VectorMath.h"

#include <cmath>
#include <limits>

namespace
{
// Worst error of a four-lane tanh against the double-precision value over
// [-12, 12] (both sides of the polynomial/exponential split and of
// saturation), in absolute terms and relative to the value.
template <typename Tanh4>
void expectAccurateTanh (Tanh4 tanh4)
{
    double worstAbs = 0.0, worstRel = 0.0;
    float worstAt = 0.0f;

    // i runs from -240000 to 240000 in steps of 4, and with the 5e-5 scale this covers x in [-12,
    // 12] over 120001 calls.
    for (int i = -240000; i <= 240000; i += 4)
    {
        alignas (16) float v[4];
        for (int l = 0; l < 4; ++l)
            v[l] = (float) (i + l) * 5.0e-5f;
        float x[4];
        std::copy (v, v + 4, x);

        tanh4 (v);

        for (int l = 0; l < 4; ++l)
        {
            const double exact = std::tanh ((double) x[l]);
            const double err = std::abs ((double) v[l] - exact);
            // worstAt is updated before worstAbs, so the comparison is made against the old
            // maximum.
            if (err > worstAbs)
                worstAt = x[l];
            worstAbs = std::max (worstAbs, err);
            // Relative error is skipped where tanh is exactly zero, because there would be nothing
            // to divide by.
            if (exact != 0.0)
                worstRel = std::max (worstRel, err / std::abs (exact));
            // No lane may overshoot the ±1 that tanh never exceeds, even where the value
            // saturates.
            ASSERT_LE (std::abs (v[l]), 1.0f) << x[l];
        }
    }

    EXPECT_LT (worstAbs, 4.0e-7) << "at " << worstAt;
    EXPECT_LT (worstRel, 4.0e-7);
}
} // namespace

TEST (VectorMath, TanhIsAccurateOverTheWholeRange)
{
    expectAccurateTanh ([] (float* v) { vecmath::tanh4 (v); });
}

TEST (VectorMath, TanhSpecialValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float tiny = std::numeric_limits<float>::denorm_min();

    alignas (16) float v[4] { inf, -inf, nan, -0.0f };
    vecmath::tanh4 (v);
    EXPECT_EQ (v[0], 1.0f);
    EXPECT_EQ (v[1], -1.0f);
    EXPECT_TRUE (std::isnan (v[2]));
    EXPECT_EQ (v[3], 0.0f);
    // The sign of negative zero has to come through.
    EXPECT_TRUE (std::signbit (v[3]));

    // Lanes do not disturb each other: a NaN next to ordinary values.
    alignas (16) float w[4] { 1e30f, nan, tiny, -0.7f };
    vecmath::tanh4 (w);
    EXPECT_EQ (w[0], 1.0f);
    EXPECT_TRUE (std::isnan (w[1]));
    // The smallest denormal comes back unchanged, since tanh(x) equals x to float precision there.
    EXPECT_EQ (w[2], tiny);
    EXPECT_NEAR (w[3], std::tanh (-0.7), 4e-7);

    EXPECT_EQ (vecmath::tanh1 (-inf), -1.0f);
    EXPECT_TRUE (std::isnan (vecmath::tanh1 (nan)));
}

// The ladders ask for tan (pi fc / rate) with fc up to 0.475 of the rate.
TEST (VectorMath, TanIsAccurateUpToTheLaddersLimit)
{
    double worstLow = 0.0, worstAll = 0.0;
    // The top point is 149223 × 1e-5 ≈ 1.4922 ≈ 0.475 π, which is the tan argument at the ladders'
    // limit of 0.475 of the rate.
    for (int i = 0; i <= 149220; i += 4)
    {
        alignas (16) float v[4];
        for (int l = 0; l < 4; ++l)
            v[l] = (float) (i + l) * 1.0e-5f;
        float x[4];
        std::copy (v, v + 4, x);
        vecmath::tan4 (v);
        for (int l = 0; l < 4; ++l)
        {
            const double exact = std::tan ((double) x[l]);
            if (exact == 0.0)
            {
                EXPECT_EQ (v[l], 0.0f);
                continue;
            }
            const double rel = std::abs ((double) v[l] - exact) / exact;
            worstAll = std::max (worstAll, rel);
            if (x[l] < 0.4f)
                worstLow = std::max (worstLow, rel);
        }
    }
    // Below 0.4 the bound is tighter; toward the pole the relative error may grow to 1.5e-6.
    EXPECT_LT (worstLow, 3.0e-7);
    EXPECT_LT (worstAll, 1.5e-6);

    // Outside the fit, and NaN, the C library's value, lane by lane.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    alignas (16) float w[4] { 0.3f, 2.0f, -4.0f, nan };
    vecmath::tan4 (w);
    EXPECT_NEAR (w[0], std::tan (0.3), 1e-7);
    // Arguments outside the fitted range must give exactly the C library's float result, since
    // EXPECT_EQ is used here.
    EXPECT_EQ (w[1], std::tan (2.0f));
    EXPECT_EQ (w[2], std::tan (-4.0f));
    EXPECT_TRUE (std::isnan (w[3]));
}

TEST (VectorMath, SinIsAccurateOverTheLfoRange)
{
    double worst = 0.0;
    // With the 5e-5 scale the grid covers ±20 radians, about ±3.2 turns.
    for (int i = -400000; i <= 400000; i += 4)
    {
        alignas (16) float v[4];
        for (int l = 0; l < 4; ++l)
            v[l] = (float) (i + l) * 5.0e-5f; // about +-3 turns
        float x[4];
        std::copy (v, v + 4, x);
        vecmath::sin4 (v);
        for (int l = 0; l < 4; ++l)
            worst = std::max (worst, std::abs ((double) v[l] - std::sin ((double) x[l])));
    }
    EXPECT_LT (worst, 2.5e-7);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    alignas (16) float w[4] { 1.0e6f, nan, 3.1415927f, -0.0f };
    vecmath::sin4 (w);
    EXPECT_EQ (w[0], std::sin (1.0e6f));
    EXPECT_TRUE (std::isnan (w[1]));
    EXPECT_NEAR (w[2], std::sin (3.1415927), 1e-7);
    // EXPECT_EQ against 0.0f also passes for -0.0f, so the sign of the last lane is not checked
    // here.
    EXPECT_EQ (w[3], 0.0f);
}
