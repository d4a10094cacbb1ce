#include "TanhLadder.h"

#include <algorithm>
#include <cmath>

float TanhLadder::processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept
{
    x = std::isfinite (x) ? x : 0.0f;
    const float fc = std::isfinite (cutoffHz) ? cutoffHz : 21000.0f;

    const float sr = static_cast<float> (sampleRate);
    // No usable rate: nothing to filter against, and the state stays clean.
    if (! (sr > 1.0e-12f))
        return 0.0f;

    const float fmax = std::min (sr * 0.475f, 21000.0f);
    const float f0 = std::min (fmax, fc);
    const float r = (resonance >= 0.0f) ? std::min (resonance, 4.0f) : 0.0f;

    float fc2 = (r * lastOutput) * std::min (f0 * 0.75f, 600.0f) + f0;
    fc2 = (fc2 >= 20.0f) ? std::min (fmax, fc2) : 20.0f;

    const float g = std::tan ((fc2 * 3.1415927f) / sr);
    const float G = g / (g + 1.0f);

    const float G2 = G * G;
    const float G3 = G2 * G;
    const float G4 = G3 * G;
    const float S = G3 * stage[0] + G2 * stage[1] + G * stage[2] + stage[3];
    const float u = ((r * 0.5f + 1.0f) * x - std::tanh (S) * r) / (r * G4 + 1.0f);

    float in = u;
    for (int n = 0; n < 4; ++n)
    {
        const float v = std::tanh (in - stage[n]) * g;
        const float out = stage[n] + v;
        stage[n] = out + v;
        in = out;
    }

    if (std::isfinite (in))
    {
        lastOutput = in;
        return in;
    }

    lastOutput = 0.0f;
    return 0.0f;
}

void TanhLadder::reset() noexcept
{
    for (auto& s : stage)
        s = 0.0f;
    lastOutput = 0.0f;
}
