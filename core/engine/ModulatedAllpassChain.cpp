#include "ModulatedAllpassChain.h"

#include "VectorMath.h"

#include <cmath>

const float ModulatedAllpassChain::lfoRadiansPerSecond[4] = { 0.50265485f, 0.5843363f, 0.6723009f, 0.75398225f };
const float ModulatedAllpassChain::startPhase[4] = { 0.0f, 1.5707963f, 3.1415927f, 4.712389f };
const float ModulatedAllpassChain::coefficientBase[4] = { 0.42f, -0.15f, 0.68f, -0.33f };

void ModulatedAllpassChain::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    for (int k = 0; k < 4; ++k)
        lfoIncrement[k] = (sampleRate > 1.0e-12 && std::isfinite (sampleRate))
                              ? static_cast<float> (static_cast<double> (lfoRadiansPerSecond[k]) / sampleRate)
                              : 0.0f;

    reset();
}

void ModulatedAllpassChain::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    constexpr float twoPi = 6.2831855f;

    for (int n = 0; n < numSamples; ++n)
    {
        float xl = std::isfinite (left[n]) ? left[n] : 0.0f;
        float xr = std::isfinite (right[n]) ? right[n] : 0.0f;

        alignas (16) float sines[4];
        for (int k = 0; k < 4; ++k)
        {
            lfoPhase[k] += lfoIncrement[k];
            if (lfoPhase[k] >= twoPi)
                lfoPhase[k] -= twoPi;
            sines[k] = lfoPhase[k];
        }
        vecmath::sin4 (sines);

        for (int k = 0; k < 4; ++k)
        {
            const float a = sines[k] * lfoDepth + coefficientBase[k];
            xl = sectionsLeft[k].process (xl, a);
            xr = sectionsRight[k].process (xr, a);
        }

        // Overflow from an extreme input must not stick in the memories.
        if (! std::isfinite (xl))
        {
            for (auto& s : sectionsLeft)
                s.reset();
            xl = 0.0f;
        }
        if (! std::isfinite (xr))
        {
            for (auto& s : sectionsRight)
                s.reset();
            xr = 0.0f;
        }

        left[n] = xl;
        right[n] = xr;
    }
}

void ModulatedAllpassChain::reset() noexcept
{
    for (int k = 0; k < 4; ++k)
    {
        lfoPhase[k] = startPhase[k];
        sectionsLeft[k].reset();
        sectionsRight[k].reset();
    }
}
