#include "TanhLadder.h"

#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Up to four ladders side by side, one per lane; the transcendental steps of
// all lanes go through one vector call each.
template <int lanes>
void processLanes (TanhLadder* const* ladders, float* xs, const float* cutoffs, float resonance, double sampleRate) noexcept
{
    const float sr = static_cast<float> (sampleRate);
    // No usable rate: nothing to filter against, and the state stays clean.
    if (! (sr > 1.0e-12f))
    {
        for (int l = 0; l < lanes; ++l)
            xs[l] = 0.0f;
        return;
    }

    const float fmax = std::min (sr * 0.475f, 21000.0f);
    const float r = (resonance >= 0.0f) ? std::min (resonance, 4.0f) : 0.0f;

    alignas (16) float x[4] {}, g[4] {}, v[4] {};
    float G[4] {}, s[4][4] {};

    for (int l = 0; l < lanes; ++l)
    {
        const auto& ladder = *ladders[l];
        x[l] = std::isfinite (xs[l]) ? xs[l] : 0.0f;
        const float fc = std::isfinite (cutoffs[l]) ? cutoffs[l] : 21000.0f;
        const float f0 = std::min (fmax, fc);

        float fc2 = (r * ladder.lastOutput) * std::min (f0 * 0.75f, 600.0f) + f0;
        fc2 = (fc2 >= 20.0f) ? std::min (fmax, fc2) : 20.0f;
        g[l] = (fc2 * 3.1415927f) / sr;

        for (int n = 0; n < 4; ++n)
            s[l][n] = ladder.stage[n];
    }
    vecmath::tan4 (g);

    for (int l = 0; l < lanes; ++l)
    {
        G[l] = g[l] / (g[l] + 1.0f);
        const float G2 = G[l] * G[l];
        const float G3 = G2 * G[l];
        v[l] = G3 * s[l][0] + G2 * s[l][1] + G[l] * s[l][2] + s[l][3];
    }
    vecmath::tanh4 (v);

    float in[4] {};
    for (int l = 0; l < lanes; ++l)
    {
        const float G4 = G[l] * G[l] * G[l] * G[l];
        in[l] = ((r * 0.5f + 1.0f) * x[l] - v[l] * r) / (r * G4 + 1.0f);
    }

    for (int n = 0; n < 4; ++n)
    {
        for (int l = 0; l < lanes; ++l)
            v[l] = in[l] - s[l][n];
        vecmath::tanh4 (v);
        for (int l = 0; l < lanes; ++l)
        {
            const float d = v[l] * g[l];
            const float out = s[l][n] + d;
            ladders[l]->stage[n] = out + d;
            s[l][n] = out + d;
            in[l] = out;
        }
    }

    for (int l = 0; l < lanes; ++l)
    {
        const float y = std::isfinite (in[l]) ? in[l] : 0.0f;
        ladders[l]->lastOutput = y;
        xs[l] = y;
    }
}
} // namespace

float TanhLadder::processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept
{
    TanhLadder* self[1] { this };
    float xs[1] { x };
    const float cutoffs[1] { cutoffHz };
    processLanes<1> (self, xs, cutoffs, resonance, sampleRate);
    return xs[0];
}

void TanhLadder::processPair (TanhLadder& left, TanhLadder& right, float& xLeft, float& xRight,
                              float cutoffLeft, float cutoffRight, float resonance, double sampleRate) noexcept
{
    TanhLadder* ladders[2] { &left, &right };
    float xs[2] { xLeft, xRight };
    const float cutoffs[2] { cutoffLeft, cutoffRight };
    processLanes<2> (ladders, xs, cutoffs, resonance, sampleRate);
    xLeft = xs[0];
    xRight = xs[1];
}

void TanhLadder::reset() noexcept
{
    for (auto& s : stage)
        s = 0.0f;
    lastOutput = 0.0f;
}
