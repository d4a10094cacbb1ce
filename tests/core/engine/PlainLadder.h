#pragma once

#include <algorithm>
#include <cmath>

// The output ladder's step done plainly, from what it is to do, with the C
// library's tan and tanh: four one-pole tanh stages with resonance feedback,
// the previous output pushing the cutoff up or down.
struct PlainLadder
{
    float stage[4] {};
    float lastOutput = 0.0f;

    float process (float x, float cutoffHz, float resonance, double rate) noexcept
    {
        const float sr = (float) rate;
        if (! (sr > 1.0e-12f))
            return 0.0f;
        if (! std::isfinite (x))
            x = 0.0f;

        // Stages step by 2 g tanh (in - s), stable while g = tan (pi fc / rate) < 1.
        const float fmax = std::min (sr * 0.24f, 21000.0f);
        const float f0 = std::min (fmax, std::isfinite (cutoffHz) ? cutoffHz : 21000.0f);
        const float r = resonance < 0.0f ? 0.0f : std::min (resonance, 4.0f);

        float fc = (r * lastOutput) * std::min (f0 * 0.75f, 600.0f) + f0;
        fc = fc < 20.0f ? 20.0f : std::min (fmax, fc);

        const float g = std::tan ((fc * 3.1415927f) / sr);
        const float G = g / (g + 1.0f);
        const float S = G * G * G * stage[0] + G * G * stage[1] + G * stage[2] + stage[3];
        float in = ((r * 0.5f + 1.0f) * x - std::tanh (S) * r) / (r * G * G * G * G + 1.0f);

        for (float& s : stage)
        {
            const float v = std::tanh (in - s) * g;
            const float out = s + v;
            s = out + v;
            in = out;
        }

        lastOutput = std::isfinite (in) ? in : 0.0f;
        return lastOutput;
    }
};
