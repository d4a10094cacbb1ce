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

inline float midDrive (float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.4f * x : (1.4f - 0.17999995f * velocity) * x;
}

inline float midScale (float x, float velocity) noexcept
{
    return x >= 0.0f ? 1.0f : 1.0f - 0.07999998f * velocity;
}

inline float dispersed (float x, DispersionState& state) noexcept
{
    float y = state.sections[0].process (x, 0.91f);
    y = state.sections[1].process (y, -0.77f);
    return state.sections[2].process (y, 0.84f);
}

inline float lowBand (float x, float velocity) noexcept
{
    if (x >= 0.0f)
        return x - x * x * x / 3.0f;

    const float u = (1.0f + 0.08000004f * velocity) * x;
    return u - u * u * u / 3.0f;
}
}

void BodySaturator::process (float* out, const float* left, const float* right,
                             float velocity, float depth, float girth) noexcept
{
    const float v = clampLowFirst (velocity, 0.0f, 1.0f);
    const float dp = clampLowFirst (depth, 0.0f, 1.0f);
    const float gi = clampLowFirst (girth, 0.0f, 1.0f);

    const float c = (gi * dp) * 0.08f;

    // A band fed a non-finite sum would poison its memories; it gets silence instead.
    const float midL = finiteOrZero ((left[3] + left[2]) + left[4] + c * prevMidRight);
    const float midR = finiteOrZero ((right[3] + right[2]) + right[4] + c * prevMidLeft);
    const float highL = finiteOrZero ((left[6] + left[5]) + c * prevHighRight);
    const float highR = finiteOrZero ((right[6] + right[5]) + c * prevHighLeft);
    const float lowL = finiteOrZero (left[1] + left[0]);
    const float lowR = finiteOrZero (right[1] + right[0]);

    const float lL = finiteOrZero (lowBand (lowL, v));
    const float lR = finiteOrZero (lowBand (lowR, v));

    // The mid band's and the high band's tanh of both channels in one call;
    // the same steps as asymmetricTanh and dispersiveSaturate.
    float lanes[4] { midDrive (midL, v), midDrive (midR, v), 0.0f, 0.0f };
    const float cL = clampLowFirst (highL, -0.7f, 0.7f);
    const float cR = clampLowFirst (highR, -0.7f, 0.7f);
    const bool dispersing = gi > 0.0f;
    const float bias = 0.35f * gi;
    if (dispersing)
    {
        lanes[2] = bias + dispersed (highL, dispersionLeft);
        lanes[3] = bias + dispersed (highR, dispersionRight);
        if (bias != biasCached)
        {
            biasCached = bias;
            biasTanh = vecmath::tanh1 (bias);
        }
    }
    // One vector built from registers: loading it from the lanes just stored
    // one by one would stall store forwarding.
    const auto t = vecmath::tanh4 (vecmath::Float4::lanes (lanes[0], lanes[1], lanes[2], lanes[3]));
    lanes[0] = t.lane0();
    lanes[1] = t.lane1();
    lanes[2] = t.lane2();
    lanes[3] = t.lane3();

    const float mL = lanes[0] * midScale (midL, v);
    const float mR = lanes[1] * midScale (midR, v);

    float hL = cL, hR = cR;
    if (dispersing)
    {
        hL = (lanes[2] - biasTanh - cL) * gi + cL;
        hR = (lanes[3] - biasTanh - cR) * gi + cR;
        // Only an absurd amount gets here; drop the state rather than keep ringing on garbage.
        if (! std::isfinite (hL))
        {
            for (auto& sec : dispersionLeft.sections)
                sec.reset();
            hL = cL;
        }
        if (! std::isfinite (hR))
        {
            for (auto& sec : dispersionRight.sections)
                sec.reset();
            hR = cR;
        }
    }

    prevMidLeft = mL;
    prevMidRight = mR;
    prevHighLeft = hL;
    prevHighRight = hR;

    out[0] = (lL + mL) + hL;
    out[1] = (lR + mR) + hR;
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
