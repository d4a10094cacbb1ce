#pragma once

#include "AllpassSection.h"
#include "VectorMath.h"

#include <cmath>

struct DispersionState
{
    AllpassSection sections[3];
};

// Three saturated bands per channel with mid/high cross-coupling.
class BodySaturator
{
public:
    void process (float* out, const float* left, const float* right,
                  float velocity, float depth, float girth) noexcept;
    void reset() noexcept;

    static float asymmetricTanh (float x, float velocity) noexcept;
    static float dispersiveSaturate (float x, float amount, DispersionState& state) noexcept;

    float prevMidLeft = 0.0f;
    float prevMidRight = 0.0f;
    float prevHighLeft = 0.0f;
    float prevHighRight = 0.0f;
    DispersionState dispersionLeft;
    DispersionState dispersionRight;

private:
    // tanh of the high band's bias, kept while the bias stays (tanh 0 = 0).
    float biasCached = 0.0f;
    float biasTanh = 0.0f;
};

// The band steps, shared by process (inline: the engine calls it every
// sample, and a call would spill the engine's registers) and the single-band
// helpers.
namespace bodydetail
{
using enginemath::clampSafe;

TALVEX_ALWAYS_INLINE float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// The bands' factors below zero; above zero the mid band drives by 1.4 and
// scales by 1, the low band's curve takes x as it is.
TALVEX_ALWAYS_INLINE float midNegativeDrive (float velocity) noexcept { return 1.4f - 0.17999995f * velocity; }
TALVEX_ALWAYS_INLINE float midNegativeScale (float velocity) noexcept { return 1.0f - 0.07999998f * velocity; }
TALVEX_ALWAYS_INLINE float lowNegativeScale (float velocity) noexcept { return 1.0f + 0.08000004f * velocity; }

TALVEX_ALWAYS_INLINE float midDrive (float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.4f * x : midNegativeDrive (velocity) * x;
}

TALVEX_ALWAYS_INLINE float midScale (float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.0f : midNegativeScale (velocity);
}

TALVEX_ALWAYS_INLINE float dispersed (float x, DispersionState& state) noexcept
{
    float y = state.sections[0].process (x, 0.91f);
    y = state.sections[1].process (y, -0.77f);
    return state.sections[2].process (y, 0.84f);
}
} // namespace bodydetail

TALVEX_ALWAYS_INLINE void BodySaturator::process (float* out, const float* left, const float* right,
                             float velocity, float depth, float girth) noexcept
{
    using vecmath::Float4;

    const float v = bodydetail::clampSafe (velocity, 0.0f, 1.0f);
    const float dp = bodydetail::clampSafe (depth, 0.0f, 1.0f);
    const float gi = bodydetail::clampSafe (girth, 0.0f, 1.0f);

    const float c = (gi * dp) * 0.08f;

    // Both channels side by side (lanes 0 and 1), with the same steps as
    // midDrive, midScale, asymmetricTanh and dispersiveSaturate, the signs
    // choosing by lane rather than by branch (audio flips them often).
    // A band fed a non-finite sum would poison its memories; it gets silence instead.
    const Float4 mid = finiteOrZero (Float4::lanes ((left[3] + left[2]) + left[4] + c * prevMidRight,
                                                    (right[3] + right[2]) + right[4] + c * prevMidLeft, 0.0f, 0.0f));
    const float highL = bodydetail::finiteOrZero ((left[6] + left[5]) + c * prevHighRight);
    const float highR = bodydetail::finiteOrZero ((right[6] + right[5]) + c * prevHighLeft);
    const Float4 low = finiteOrZero (Float4::lanes (left[1] + left[0], right[1] + right[0], 0.0f, 0.0f));

    const Float4 zero = Float4::broadcast (0.0f), one = Float4::broadcast (1.0f);
    // The low band: u - u^3 / 3, u the sum, scaled below zero.
    const Float4 u = low * selectGreater (zero, low, Float4::broadcast (bodydetail::lowNegativeScale (v)), one);
    const Float4 lowOut = finiteOrZero (u - u * u * u / Float4::broadcast (3.0f));

    const Float4 midDriven = mid * selectGreater (zero, mid, Float4::broadcast (bodydetail::midNegativeDrive (v)), Float4::broadcast (1.4f));
    const Float4 midScaled = selectGreater (zero, mid, Float4::broadcast (bodydetail::midNegativeScale (v)), one);

    const Float4 high = Float4::lanes (highL, highR, 0.0f, 0.0f);
    const Float4 clipped = min (max (high, Float4::broadcast (-0.7f)), Float4::broadcast (0.7f));
    const bool dispersing = gi > 0.0f;
    const float bias = 0.35f * gi;
    Float4 dispersedHigh = zero;
    if (dispersing)
    {
        dispersedHigh = Float4::lanes (bias + bodydetail::dispersed (highL, dispersionLeft), bias + bodydetail::dispersed (highR, dispersionRight), 0.0f, 0.0f);
        if (bias != biasCached)
        {
            biasCached = bias;
            biasTanh = vecmath::tanh1 (bias);
        }
    }

    // The mid band's and the high band's tanh of both channels in one call.
    const Float4 t = vecmath::tanh4 (joinLow (midDriven, dispersedHigh));
    const Float4 midOut = t * midScaled;

    Float4 highOut = clipped;
    if (dispersing)
    {
        highOut = (highHalf (t) - biasTanh - clipped) * gi + clipped;
        // Only an absurd amount gets here; drop the state rather than keep ringing on garbage.
        if (! std::isfinite (highOut.lane0()) || ! std::isfinite (highOut.lane1()))
        {
            const bool resetLeft = ! std::isfinite (highOut.lane0()), resetRight = ! std::isfinite (highOut.lane1());
            if (resetLeft)
                for (auto& sec : dispersionLeft.sections)
                    sec.reset();
            if (resetRight)
                for (auto& sec : dispersionRight.sections)
                    sec.reset();
            highOut = Float4::lanes (resetLeft ? clipped.lane0() : highOut.lane0(), resetRight ? clipped.lane1() : highOut.lane1(), 0.0f, 0.0f);
        }
    }

    prevMidLeft = midOut.lane0();
    prevMidRight = midOut.lane1();
    prevHighLeft = highOut.lane0();
    prevHighRight = highOut.lane1();

    const Float4 sum = (lowOut + midOut) + highOut;
    out[0] = sum.lane0();
    out[1] = sum.lane1();
}
