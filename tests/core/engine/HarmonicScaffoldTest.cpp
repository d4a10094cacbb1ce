/*
 * Checks HarmonicScaffold::computeScaffold, which maps depth, girth, harmony and an inversion
 * index to seven-entry arrays: level, ratio, shape, harmonic and a left/right gain pair per
 * partial. The expected values pin down its behaviour. Levels keep unit power, depth below 0.02
 * keeps only the fundamental, and harmony moves ratios off the harmonic numbers. Inversion picks a
 * row of inversionOrder, clamped to rows 0 to 5. Later tests feed NaN, infinite and out-of-range
 * controls and require finite values inside fixed bounds.
 */
#include <gtest/gtest.h>

#include "core/engine/HarmonicScaffold.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Half a unit in the fourth decimal: a value quoted to four decimals matches when it rounds to
// that figure.
constexpr float tol = 0.00005f; // values are quoted to four decimals

using Row = std::vector<float>;

// Compares only as many entries as expected holds.
void expectRow (const float* actual, const Row& expected, const char* what)
{
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i], expected[i], tol) << what << "[" << i << "]";
}

struct LevelCase
{
    float depth, girth, harmony;
    int inversion;
    Row level;
};
}

TEST (HarmonicScaffold, LevelsAtListedPoints)
{
    // At depth 0.0199 every level except the fundamental is 0 whatever the girth, and at 0.02 the
    // upper partials appear at once. At full depth and girth the lower levels flatten to 0.4031.
    const std::vector<LevelCase> cases {
        { 0.0f, 0.7f, 0.4f, 0, { 1, 0, 0, 0, 0, 0, 0 } },
        { 0.0199f, 1.0f, 0.0f, 0, { 1, 0, 0, 0, 0, 0, 0 } },
        { 0.02f, 0.0f, 0.0f, 0, { 0.9890f, 0.1451f, 0.0244f, 0.0094f, 0.0050f, 0.0048f, 0.0084f } },
        { 0.2f, 0.0f, 0.0f, 0, { 0.8002f, 0.5793f, 0.1487f, 0.0386f, 0.0147f, 0.0099f, 0.0120f } },
        { 1.0f, 1.0f, 0.0f, 0, { 0.4031f, 0.4031f, 0.4031f, 0.4026f, 0.3958f, 0.3550f, 0.2603f } },
        { 0.5f, 1.0f, 0.375f, 1, { 0.5412f, 0.5402f, 0.5155f, 0.3494f, 0.1456f, 0.0645f, 0.0450f } },
    };

    const HarmonicScaffold scaffold;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "depth " << c.depth << " girth " << c.girth);
        const auto t = scaffold.computeScaffold (c.depth, c.girth, c.harmony, c.inversion);
        expectRow (t.level, c.level, "level");

        // Squares sum to 1 in every case, e.g. 0.9890² + 0.1451² + … ≈ 1.
        float sumSquares = 0.0f;
        for (float l : t.level)
            sumSquares += l * l;
        EXPECT_NEAR (sumSquares, 1.0f, 1.0e-5f);
    }
}

TEST (HarmonicScaffold, DepthZeroIsCentredFundamental)
{
    const auto t = HarmonicScaffold().computeScaffold (0.0f, 1.0f, 0.9f, 0);
    expectRow (t.ratio, { 1, 2, 3, 4, 5, 6, 7 }, "ratio");
    expectRow (t.shape, { 0, 0, 0, 0, 0, 0, 0 }, "shape");
    for (int i = 0; i < 7; ++i)
    {
        // Centre gains alternate between 0.707 and 0.7071 by index, and partial 0 must be exactly
        // 0.707.
        const float centre = (i % 2 == 0) ? 0.707f : 0.7071f;
        EXPECT_NEAR (t.pan[i][0], centre, tol) << i;
        EXPECT_NEAR (t.pan[i][1], centre, tol) << i;
    }
    EXPECT_EQ (t.pan[0][0], 0.707f);
}

TEST (HarmonicScaffold, DepthFloorKeepsHarmonicRatiosButMovesGains)
{
    const auto t = HarmonicScaffold().computeScaffold (0.0199f, 1.0f, 1.0f, 3);
    // Below the floor, ratios still follow inversion row 3 and shapes stay 0, but gains already
    // move. With b = 0.0398, twice the depth, a side gain rises from 0.707 by (1 − 0.707) × b.
    expectRow (t.ratio, { 1, 7, 5, 3, 6, 4, 2 }, "ratio");
    expectRow (t.shape, { 0, 0, 0, 0, 0, 0, 0 }, "shape");
    const float b = 0.0398f;
    EXPECT_NEAR (t.pan[2][0], (1.0f - 0.707f) * b + 0.707f, 1.0e-6f);
    EXPECT_NEAR (t.pan[4][1], (1.0f - 0.707f) * b + 0.707f, 1.0e-6f);
    EXPECT_GT (t.pan[1][0], t.pan[1][1]);
}

TEST (HarmonicScaffold, FullDepthAndGirth)
{
    const HarmonicScaffold scaffold;
    const auto t = scaffold.computeScaffold (1.0f, 1.0f, 0.0f, 0);
    // Partials 2, 4 and 6 sit +0.015, −0.018 and +0.045 from their base ratios, and these offsets
    // remain at harmony 1 (4.015, 5.982, 16.045) and at depth 0.5.
    expectRow (t.ratio, { 1, 2, 3.015f, 4, 4.982f, 6, 7.045f }, "ratio");
    expectRow (t.shape, { 0, 2, 3, 2, 3, 2, 3 }, "shape");
    expectRow (t.harmonic, { 1, 2, 3, 4, 5, 6, 7 }, "harmonic");

    // Partials 1, 3 and 5 lean further left in turn, while 2, 4 and 6 go hard left, right and
    // left.
    const float gains[7][2] { { 0.707f, 0.707f }, { 0.8668f, 0.4987f }, { 1, 0 }, { 0.9825f, 0.1863f },
                              { 0, 1 }, { 0.9999f, 0.0129f }, { 1, 0 } };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_NEAR (t.pan[i][0], gains[i][0], tol) << i;
        EXPECT_NEAR (t.pan[i][1], gains[i][1], tol) << i;
    }

    const auto top = scaffold.computeScaffold (1.0f, 1.0f, 1.0f, 0);
    expectRow (top.ratio, { 1, 2, 4.015f, 5.039f, 5.982f, 8, 16.045f }, "ratio at harmony 1");
}

TEST (HarmonicScaffold, InterpolatesBetweenAnchorsWithInversion)
{
    const auto t = HarmonicScaffold().computeScaffold (0.5f, 1.0f, 0.375f, 1);
    // The harmonic numbers are row 1 of inversionOrder. Harmony 0.375 moves some ratios off them,
    // giving 2.7 for harmonic 3 and 9 for harmonic 7.
    expectRow (t.harmonic, { 1, 3, 2, 6, 4, 7, 5 }, "harmonic");
    expectRow (t.ratio, { 1, 2.7f, 2.015f, 6.4f, 3.482f, 9, 5.045f }, "ratio");
}

TEST (HarmonicScaffold, HalfSpreadShapesAndEvenGains)
{
    const auto t = HarmonicScaffold().computeScaffold (0.75f, 0.5f, 0.0f, 0);
    // Exactly half the full-depth, full-girth shapes of 2 and 3.
    expectRow (t.shape, { 0, 1, 1.5f, 1, 1.5f, 1, 1.5f }, "shape");
    // Each gain lies midway between the centre 0.707 and the full-spread gain: (1 + 0.707) / 2 =
    // 0.8535 and 0.707 / 2 = 0.3535. Their squares sum to about 0.853, not 1.
    EXPECT_NEAR (t.pan[2][0], 0.8535f, tol);
    EXPECT_NEAR (t.pan[2][1], 0.3535f, tol);
    EXPECT_NEAR (t.pan[4][0], 0.3535f, tol);
    EXPECT_NEAR (t.pan[4][1], 0.8535f, tol);
}

TEST (HarmonicScaffold, OutOfRangeInversionUsesEndRows)
{
    const HarmonicScaffold scaffold;
    // Inversions below 0 and above 5 must match rows 0 and 5 bit for bit.
    const auto low = scaffold.computeScaffold (0.6f, 0.3f, 0.2f, -3);
    const auto row0 = scaffold.computeScaffold (0.6f, 0.3f, 0.2f, 0);
    const auto high = scaffold.computeScaffold (0.6f, 0.3f, 0.2f, 9);
    const auto row5 = scaffold.computeScaffold (0.6f, 0.3f, 0.2f, 5);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (low.harmonic[i], row0.harmonic[i]);
        EXPECT_EQ (low.ratio[i], row0.ratio[i]);
        EXPECT_EQ (high.harmonic[i], row5.harmonic[i]);
        EXPECT_EQ (high.ratio[i], row5.ratio[i]);
    }
    expectRow (high.harmonic, { 1, 5, 7, 6, 3, 2, 4 }, "harmonic row 5");
}

TEST (HarmonicScaffold, StoredTables)
{
    EXPECT_EQ (HarmonicScaffold::chordRatios[4][3], 5.039f);
    EXPECT_EQ (HarmonicScaffold::chordRatios[2][2], 2.4f);
    EXPECT_EQ (HarmonicScaffold::chordRatios[2][5], 4.8f);

    // Steps are stored rounded to four decimals, and the not-equal check fails if the table holds
    // the exact 1/12.
    const float steps[13] { 0.0f, 0.0833f, 0.1667f, 0.25f, 0.3333f, 0.4167f, 0.5f,
                            0.5833f, 0.6667f, 0.75f, 0.8333f, 0.9167f, 1.0f };
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (HarmonicScaffold::harmonySteps[i], steps[i]) << i;
    EXPECT_NE (HarmonicScaffold::harmonySteps[1], 1.0f / 12.0f);

    // Each row starts with 1 and holds each of 1 to 7 once.
    const float rows[6][7] { { 1, 2, 3, 4, 5, 6, 7 }, { 1, 3, 2, 6, 4, 7, 5 }, { 1, 3, 5, 7, 2, 4, 6 },
                             { 1, 7, 5, 3, 6, 4, 2 }, { 1, 2, 4, 6, 3, 5, 7 }, { 1, 5, 7, 6, 3, 2, 4 } };
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (HarmonicScaffold::inversionOrder[r][i], rows[r][i]) << r << "," << i;
}

TEST (HarmonicScaffold, NonNumberInputsStayFiniteAndInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] { nan, inf, -inf, -2.0f, 0.0f, 0.37f, 1.0f, 5.0f };
    const int inversions[] { -100, 0, 2, 5, 100 };
    const HarmonicScaffold scaffold;

    for (float depth : odd)
        for (float girth : odd)
            for (float harmony : odd)
                for (int inversion : inversions)
                {
                    const auto t = scaffold.computeScaffold (depth, girth, harmony, inversion);
                    for (int i = 0; i < 7; ++i)
                    {
                        ASSERT_TRUE (std::isfinite (t.level[i]) && std::isfinite (t.shape[i])
                                     && std::isfinite (t.ratio[i]) && std::isfinite (t.pan[i][0])
                                     && std::isfinite (t.pan[i][1]))
                            << depth << " " << girth << " " << harmony << " " << inversion;
                        ASSERT_GE (t.ratio[i], 1.0f);
                        // 16.1 leaves room above the largest ratio seen, 16.045 at harmony 1.
                        ASSERT_LE (t.ratio[i], 16.1f);
                        ASSERT_GE (t.shape[i], 0.0f);
                        ASSERT_LE (t.shape[i], 3.0f);
                    }
                }
}

TEST (HarmonicScaffold, NanDepthIsSilentWithHarmonicRatios)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN depth gives zero levels and shapes, so the squared levels sum to 0, not 1. The ratios
    // equal inversion row 2's harmonic numbers.
    const auto t = HarmonicScaffold().computeScaffold (nan, 1.0f, 0.5f, 2);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (t.level[i], 0.0f);
        EXPECT_EQ (t.shape[i], 0.0f);
        EXPECT_EQ (t.ratio[i], HarmonicScaffold::inversionOrder[2][i]);
    }
}

TEST (HarmonicScaffold, NanHarmonyActsAsHarmonyZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const HarmonicScaffold scaffold;
    // NaN harmony must give harmony 0's ratios exactly.
    const auto t = scaffold.computeScaffold (0.8f, 0.6f, nan, 4);
    const auto zero = scaffold.computeScaffold (0.8f, 0.6f, 0.0f, 4);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (t.ratio[i], zero.ratio[i]);
}
