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

    // The sections' state is worked on in local copies (stores into the
    // sample buffers could alias the members), the four LFO phases as one vector.
    AllpassSection secL[4], secR[4];
    for (int k = 0; k < 4; ++k)
    {
        secL[k] = sectionsLeft[k];
        secR[k] = sectionsRight[k];
    }
    vecmath::Float4 phase = vecmath::Float4::load (lfoPhase);
    const vecmath::Float4 increment = vecmath::Float4::load (lfoIncrement);
    const vecmath::Float4 turn = vecmath::Float4::broadcast (twoPi);
    const vecmath::Float4 base = vecmath::Float4::load (coefficientBase);

    for (int n = 0; n < numSamples; ++n)
    {
        float xl = std::isfinite (left[n]) ? left[n] : 0.0f;
        float xr = std::isfinite (right[n]) ? right[n] : 0.0f;

        phase = phase + increment;
        phase = selectGreater (turn, phase, phase, phase - turn); // wraps at 2 pi

        const vecmath::Float4 coefficients = vecmath::sin4 (phase) * lfoDepth + base;
        const float a[4] { coefficients.lane0(), coefficients.lane1(), coefficients.lane2(), coefficients.lane3() };

        for (int k = 0; k < 4; ++k)
        {
            xl = secL[k].process (xl, a[k]);
            xr = secR[k].process (xr, a[k]);
        }

        // Overflow from an extreme input must not stick in the memories.
        if (! std::isfinite (xl))
        {
            for (auto& sec : secL)
                sec.reset();
            xl = 0.0f;
        }
        if (! std::isfinite (xr))
        {
            for (auto& sec : secR)
                sec.reset();
            xr = 0.0f;
        }

        left[n] = xl;
        right[n] = xr;
    }

    for (int k = 0; k < 4; ++k)
    {
        sectionsLeft[k] = secL[k];
        sectionsRight[k] = secR[k];
    }
    phase.store (lfoPhase);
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
