#pragma once

#include "VectorMath.h"

#include <algorithm>
#include <cmath>

// Four-pole tanh ladder low-pass with resonance and self-modulated cutoff.
class TanhLadder
{
public:
    float processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept;
    void reset() noexcept;

    // One sample through two ladders at once (left and right), as two
    // processSample calls would give; xLeft and xRight return the outputs.
    static void processPair (TanhLadder& left, TanhLadder& right, float& xLeft, float& xRight,
                             float cutoffLeft, float cutoffRight, float resonance, double sampleRate) noexcept;

    float stage[4] {};
    float lastOutput = 0.0f;
};

// Inline: the engine calls it once a sample, and the state then stays in
// registers through a block. Lanes 0 and 1 hold the two ladders; each lane
// computes exactly what one ladder alone would.
inline void TanhLadder::processPair (TanhLadder& a, TanhLadder& b, float& xa, float& xb,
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

    const vecmath::Float4 x = vecmath::Float4::lanes (std::isfinite (xa) ? xa : 0.0f, std::isfinite (xb) ? xb : 0.0f, 0.0f, 0.0f);

    // g = tan (pi fc / rate) = n / q, and G = g / (g + 1) = n / (n + q): one
    // division less on the way from the previous output to this one.
    vecmath::Float4 n, q;
    vecmath::tanQuotient (vecmath::Float4::lanes (cutoffOf (cutoffA, a.lastOutput), cutoffOf (cutoffB, b.lastOutput), 0.0f, 0.0f)
                              * (3.1415927f / sr),
                          n, q);
    const vecmath::Float4 g = n / q;
    const vecmath::Float4 G = n / (n + q);

    vecmath::Float4 s[4];
    for (int k = 0; k < 4; ++k)
        s[k] = vecmath::Float4::lanes (a.stage[k], b.stage[k], 0.0f, 0.0f);

    const vecmath::Float4 G2 = G * G;
    const vecmath::Float4 G3 = G2 * G;
    const vecmath::Float4 G4 = G3 * G;
    const vecmath::Float4 v = vecmath::tanh4 (((G3 * s[0] + G2 * s[1]) + G * s[2]) + s[3]);

    // in = ((r / 2 + 1) x - r v) / (r G^4 + 1). What does not wait for v, and
    // each stage's distance to the next, are formed beside the chain of
    // dependent steps, which then carries only what must wait.
    const vecmath::Float4 feedbackScale = vecmath::Float4::broadcast (1.0f) / (r * G4 + 1.0f);
    const vecmath::Float4 drive = (r * 0.5f + 1.0f) * x * feedbackScale;
    const vecmath::Float4 feedback = r * feedbackScale;

    vecmath::Float4 in = drive - v * feedback;
    vecmath::Float4 gap = in - s[0];
    for (int k = 0; k < 4; ++k)
    {
        const vecmath::Float4 d = vecmath::tanh4 (gap) * g;
        const vecmath::Float4 out = s[k] + d;
        const vecmath::Float4 next = out + d;
        a.stage[k] = next.lane0();
        b.stage[k] = next.lane1();
        in = out;
        if (k < 3)
            gap = d + (s[k] - s[k + 1]);
    }

    const float ya = in.lane0(), yb = in.lane1();
    a.lastOutput = std::isfinite (ya) ? ya : 0.0f;
    b.lastOutput = std::isfinite (yb) ? yb : 0.0f;
    xa = a.lastOutput;
    xb = b.lastOutput;
}
