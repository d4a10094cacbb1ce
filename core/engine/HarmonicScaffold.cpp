/*
 * Computes the seven partials' targets from depth, girth, harmony and inversion. Inversion picks a
 * row that assigns harmonic numbers to slots. Each slot's bloom is a logistic curve in depth
 * around its own threshold. Harmony interpolates each harmonic's ratio between two adjacent chord
 * rows. Odd and even slots spread into stereo in different ways, and the blooms are normalised to
 * unit energy.
 */
#include "HarmonicScaffold.h"

#include "EngineMath.h"

#include <cmath>

// Later slots bloom at higher depths and with gentler slopes.
const float HarmonicScaffold::bloomThreshold[7] = { 0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f };
const float HarmonicScaffold::bloomSlope[7] = { 20.0f, 18.0f, 15.0f, 12.0f, 10.0f, 8.0f, 6.0f };

// Each row lists harmonic numbers 1-7, with 1 always first; slot i reads its harmonic from the row
// that the inversion selects.
const float HarmonicScaffold::inversionOrder[6][7] = {
    { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f },
    { 1.0f, 3.0f, 2.0f, 6.0f, 4.0f, 7.0f, 5.0f },
    { 1.0f, 3.0f, 5.0f, 7.0f, 2.0f, 4.0f, 6.0f },
    { 1.0f, 7.0f, 5.0f, 3.0f, 6.0f, 4.0f, 2.0f },
    { 1.0f, 2.0f, 4.0f, 6.0f, 3.0f, 5.0f, 7.0f },
    { 1.0f, 5.0f, 7.0f, 6.0f, 3.0f, 2.0f, 4.0f },
};

// 5.039 is the stored value, deliberately not the equal-tempered 5.0397.
const float HarmonicScaffold::chordRatios[5][7] = {
    { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f },
    { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 12.0f },
    { 1.0f, 2.0f, 2.4f, 3.0f, 4.0f, 4.8f, 6.0f },
    { 1.0f, 3.0f, 5.0f, 7.0f, 9.0f, 11.0f, 13.0f },
    { 1.0f, 2.0f, 4.0f, 5.039f, 6.0f, 8.0f, 16.0f },
};

const float HarmonicScaffold::harmonySteps[13] = {
    0.0f, 0.0833f, 0.1667f, 0.25f, 0.3333f, 0.4167f, 0.5f,
    0.5833f, 0.6667f, 0.75f, 0.8333f, 0.9167f, 1.0f
};

using enginemath::clampSafe;

ScaffoldTargets HarmonicScaffold::computeScaffold (float depth, float girth, float harmony, int inversion) const noexcept
{
    constexpr float pi = enginemath::piF;
    constexpr float centre = 0.707f;

    const int r = inversion < 0 ? 0 : (inversion > 5 ? 5 : inversion);

    // Taken before clamping: clampSafe maps NaN to 0, so a NaN depth would otherwise pass as depth
    // 0.
    const bool depthIsNumber = (depth == depth);
    const float g = clampSafe (depth, 0.0f, 1.0f);
    // Girth reaches full effect only once depth is 0.5; depth 0.25 halves it.
    const float b = clampSafe (girth, 0.0f, 1.0f) * clampSafe (2.0f * g, 0.0f, 1.0f);

    const float x = 4.0f * clampSafe (harmony, 0.0f, 1.0f);
    int a = static_cast<int> (x);
    float t = x - static_cast<float> (a);
    // Harmony 1 gives x = 4, which would make a + 1 read past the last row; a = 3 with t = 1 lands
    // on row 4 exactly. Harmony 0.6 gives a = 2, t = 0.4.
    if (a >= 4)
    {
        a = 3;
        t = 1.0f;
    }
    a = a < 0 ? 0 : a;

    ScaffoldTargets out;
    float s[7] {};

    for (int i = 0; i < 7; ++i)
    {
        const float m = inversionOrder[r][i];
        const int mi = static_cast<int> (m) - 1;
        out.harmonic[i] = m;
        // At depth equal to the threshold s = 0.5; slot 1 at depth 0.4 gives 1/(1 + e^-4.5), about
        // 0.989.
        s[i] = 1.0f / (1.0f + std::exp (-(g - bloomThreshold[i]) * bloomSlope[i]));

        if (i == 0)
        {
            out.ratio[0] = 1.0f;
            out.shape[0] = 0.0f;
            out.pan[0][0] = centre;
            out.pan[0][1] = centre;
            continue;
        }

        const float ca = chordRatios[a][mi];
        const float ca1 = chordRatios[a + 1][mi];
        const float w = ca + (ca1 - ca) * t;

        // Odd slots map p in -1..1 to an angle in 0..pi/2 for equal-power panning; b = 0 gives
        // pi/4, so 0.707 on each side.
        if ((i & 1) != 0)
        {
            out.ratio[i] = w;
            out.shape[i] = 2.0f * b;
            const float p = clampSafe (-b * std::sin (static_cast<float> (i) * pi / 12.0f + 0.08f * b), -1.0f, 1.0f);
            const float angle = (p + 1.0f) * pi / 4.0f;
            out.pan[i][0] = std::cos (angle);
            out.pan[i][1] = std::sin (angle);
        }
        else
        {
            // Even slots get a fixed detune scaled by b; slots 2 and 6 move toward the left and
            // slot 4 toward the right, reaching full side at b = 1.
            const float detune = (i == 2) ? 0.015f : (i == 4 ? -0.018f : 0.045f);
            const float targetLeft = (i == 4) ? 0.0f : 1.0f;
            const float targetRight = (i == 4) ? 1.0f : 0.0f;
            out.ratio[i] = w + detune * b;
            out.shape[i] = 3.0f * b;
            out.pan[i][0] = (targetLeft - centre) * b + centre;
            out.pan[i][1] = (targetRight - centre) * b + centre;
        }

        // Below depth 0.02, slots 1-6 fall silent and keep their plain harmonic ratio; slot 0
        // still sounds.
        if (g < 0.02f)
        {
            out.ratio[i] = m;
            out.shape[i] = 0.0f;
            s[i] = 0.0f;
        }
    }

    float sumSquares = 0.0f;
    for (int i = 0; i < 7; ++i)
        sumSquares += s[i] * s[i];
    const float n = std::sqrt (sumSquares);

    // A depth that is not a number gives silence rather than a guessed depth.
    if (! (n > 0.0f) || ! depthIsNumber)
    {
        for (int i = 0; i < 7; ++i)
        {
            out.level[i] = 0.0f;
            out.shape[i] = 0.0f;
            out.ratio[i] = inversionOrder[r][i];
        }
        return out;
    }

    for (int i = 0; i < 7; ++i)
        out.level[i] = s[i] / n;

    return out;
}
