#include "TanhLadder.h"

#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
using vecmath::Float4;

// Two ladders side by side in lanes 0 and 1 (lane 1 may be a scratch copy);
// each lane computes exactly what one ladder alone would.
void processTwoLanes (TanhLadder& a, TanhLadder& b, float& xa, float& xb,
                      float cutoffA, float cutoffB, float resonance, double sampleRate) noexcept
{
    const float sr = static_cast<float> (sampleRate);
    // No usable rate: nothing to filter against, and the state stays clean.
    if (! (sr > 1.0e-12f))
    {
        xa = 0.0f;
        xb = 0.0f;
        return;
    }

    const float fmax = std::min (sr * 0.475f, 21000.0f);
    const float r = (resonance >= 0.0f) ? std::min (resonance, 4.0f) : 0.0f;

    // The previous output pushes the cutoff.
    const auto cutoffOf = [fmax, r] (float cutoff, float last) noexcept
    {
        const float fc = std::isfinite (cutoff) ? cutoff : 21000.0f;
        const float f0 = std::min (fmax, fc);
        const float fc2 = (r * last) * std::min (f0 * 0.75f, 600.0f) + f0;
        return (fc2 >= 20.0f) ? std::min (fmax, fc2) : 20.0f;
    };

    const Float4 x = Float4::lanes (std::isfinite (xa) ? xa : 0.0f, std::isfinite (xb) ? xb : 0.0f, 0.0f, 0.0f);
    const Float4 g = vecmath::tan4 (Float4::lanes (cutoffOf (cutoffA, a.lastOutput), cutoffOf (cutoffB, b.lastOutput), 0.0f, 0.0f)
                                    * (3.1415927f / sr));

    Float4 s[4];
    for (int n = 0; n < 4; ++n)
        s[n] = Float4::lanes (a.stage[n], b.stage[n], 0.0f, 0.0f);

    const Float4 G = g / (g + 1.0f);
    const Float4 G2 = G * G;
    const Float4 G3 = G2 * G;
    const Float4 G4 = G3 * G;
    const Float4 v = vecmath::tanh4 (((G3 * s[0] + G2 * s[1]) + G * s[2]) + s[3]);

    // The divisor does not wait for the tanh above.
    const Float4 feedbackScale = Float4::broadcast (1.0f) / (r * G4 + 1.0f);
    Float4 in = ((r * 0.5f + 1.0f) * x - v * r) * feedbackScale;

    for (int n = 0; n < 4; ++n)
    {
        const Float4 d = vecmath::tanh4 (in - s[n]) * g;
        const Float4 out = s[n] + d;
        const Float4 next = out + d;
        a.stage[n] = next.lane0();
        b.stage[n] = next.lane1();
        in = out;
    }

    const float ya = in.lane0(), yb = in.lane1();
    a.lastOutput = std::isfinite (ya) ? ya : 0.0f;
    b.lastOutput = std::isfinite (yb) ? yb : 0.0f;
    xa = a.lastOutput;
    xb = b.lastOutput;
}
} // namespace

float TanhLadder::processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept
{
    TanhLadder scratch;
    float unused = 0.0f;
    processTwoLanes (*this, scratch, x, unused, cutoffHz, 0.0f, resonance, sampleRate);
    return x;
}

void TanhLadder::processPair (TanhLadder& left, TanhLadder& right, float& xLeft, float& xRight,
                              float cutoffLeft, float cutoffRight, float resonance, double sampleRate) noexcept
{
    processTwoLanes (left, right, xLeft, xRight, cutoffLeft, cutoffRight, resonance, sampleRate);
}

void TanhLadder::reset() noexcept
{
    for (auto& s : stage)
        s = 0.0f;
    lastOutput = 0.0f;
}
