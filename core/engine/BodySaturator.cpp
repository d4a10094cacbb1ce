#include "BodySaturator.h"

#include "VectorMath.h"

#include <cmath>

namespace
{
// Lower bound first, so NaN lands on lo.
inline float clampLowFirst (float x, float lo, float hi) noexcept
{
    x = (x >= lo) ? x : lo;
    return (x <= hi) ? x : hi;
}

inline float finiteOrZero (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// The bands' factors below zero; above zero the mid band drives by 1.4 and
// scales by 1, the low band's curve takes x as it is.
inline float midNegativeDrive (float velocity) noexcept { return 1.4f - 0.17999995f * velocity; }
inline float midNegativeScale (float velocity) noexcept { return 1.0f - 0.07999998f * velocity; }
inline float lowNegativeScale (float velocity) noexcept { return 1.0f + 0.08000004f * velocity; }

inline float midDrive (float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.4f * x : midNegativeDrive (velocity) * x;
}

inline float midScale (float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.0f : midNegativeScale (velocity);
}

inline float dispersed (float x, DispersionState& state) noexcept
{
    float y = state.sections[0].process (x, 0.91f);
    y = state.sections[1].process (y, -0.77f);
    return state.sections[2].process (y, 0.84f);
}

}

void BodySaturator::process (float* out, const float* left, const float* right,
                             float velocity, float depth, float girth) noexcept
{
    using vecmath::Float4;

    const float v = clampLowFirst (velocity, 0.0f, 1.0f);
    const float dp = clampLowFirst (depth, 0.0f, 1.0f);
    const float gi = clampLowFirst (girth, 0.0f, 1.0f);

    const float c = (gi * dp) * 0.08f;

    // Both channels side by side (lanes 0 and 1), with the same steps as
    // midDrive, midScale, asymmetricTanh and dispersiveSaturate, the signs
    // choosing by lane rather than by branch (audio flips them often).
    // A band fed a non-finite sum would poison its memories; it gets silence instead.
    const Float4 mid = finiteOrZero (Float4::lanes ((left[3] + left[2]) + left[4] + c * prevMidRight,
                                                    (right[3] + right[2]) + right[4] + c * prevMidLeft, 0.0f, 0.0f));
    const float highL = finiteOrZero ((left[6] + left[5]) + c * prevHighRight);
    const float highR = finiteOrZero ((right[6] + right[5]) + c * prevHighLeft);
    const Float4 low = finiteOrZero (Float4::lanes (left[1] + left[0], right[1] + right[0], 0.0f, 0.0f));

    const Float4 zero = Float4::broadcast (0.0f), one = Float4::broadcast (1.0f);
    // The low band: u - u^3 / 3, u the sum, scaled below zero.
    const Float4 u = low * selectGreater (zero, low, Float4::broadcast (lowNegativeScale (v)), one);
    const Float4 lowOut = finiteOrZero (u - u * u * u / Float4::broadcast (3.0f));

    const Float4 midDriven = mid * selectGreater (zero, mid, Float4::broadcast (midNegativeDrive (v)), Float4::broadcast (1.4f));
    const Float4 midScaled = selectGreater (zero, mid, Float4::broadcast (midNegativeScale (v)), one);

    const Float4 high = Float4::lanes (highL, highR, 0.0f, 0.0f);
    const Float4 clipped = min (max (high, Float4::broadcast (-0.7f)), Float4::broadcast (0.7f));
    const bool dispersing = gi > 0.0f;
    const float bias = 0.35f * gi;
    Float4 dispersedHigh = zero;
    if (dispersing)
    {
        dispersedHigh = Float4::lanes (bias + dispersed (highL, dispersionLeft), bias + dispersed (highR, dispersionRight), 0.0f, 0.0f);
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

void BodySaturator::reset() noexcept
{
    prevMidLeft = 0.0f;
    prevMidRight = 0.0f;
    prevHighLeft = 0.0f;
    prevHighRight = 0.0f;
    for (auto& s : dispersionLeft.sections)
        s.reset();
    for (auto& s : dispersionRight.sections)
        s.reset();
}

float BodySaturator::asymmetricTanh (float x, float velocity) noexcept
{
    if (x != x)
        return 0.0f;

    const float v = clampLowFirst (velocity, 0.0f, 1.0f);
    return vecmath::tanh1 (midDrive (x, v)) * midScale (x, v);
}

float BodySaturator::dispersiveSaturate (float x, float amount, DispersionState& state) noexcept
{
    x = finiteOrZero (x);
    const float c = clampLowFirst (x, -0.7f, 0.7f);

    if (! (amount > 0.0f))
        return c;

    const float y = dispersed (x, state);
    const float bias = 0.35f * amount;
    const float result = (vecmath::tanh1 (bias + y) - vecmath::tanh1 (bias) - c) * amount + c;

    if (std::isfinite (result))
        return result;

    // Only an absurd amount gets here; drop the state rather than keep ringing on garbage.
    for (auto& s : state.sections)
        s.reset();
    return c;
}
