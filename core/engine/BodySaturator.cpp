/*
 * Single-band forms of the saturator's steps, matching the inline process, and reset, which clears
 * the cross-coupling memories and every dispersion section on both channels.
 */
#include "BodySaturator.h"

#include <cmath>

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

    const float v = bodydetail::clampSafe (velocity, 0.0f, 1.0f);
    return vecmath::tanh1 (bodydetail::midDrive (x, v)) * bodydetail::midScale (x, v);
}

float BodySaturator::dispersiveSaturate (float x, float amount, DispersionState& state) noexcept
{
    x = bodydetail::finiteOrZero (x);
    const float c = bodydetail::clampSafe (x, -0.7f, 0.7f);

    // A zero, negative or NaN amount returns the clipped input and leaves the all-pass sections
    // untouched.
    if (! (amount > 0.0f))
        return c;

    const float y = bodydetail::dispersed (x, state);
    const float bias = 0.35f * amount;
    // Subtracting tanh of the bias keeps silence silent: y = 0 and c = 0 give 0. Amount blends
    // from the clipped input (0) to the biased curve (1).
    const float result = (vecmath::tanh1 (bias + y) - vecmath::tanh1 (bias) - c) * amount + c;

    if (std::isfinite (result))
        return result;

    // Only an absurd amount gets here; drop the state rather than keep ringing on garbage.
    for (auto& s : state.sections)
        s.reset();
    return c;
}
