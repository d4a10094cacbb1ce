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

    using vecmath::Float4;

    // Both channels side by side (lanes 0 and 1), the state held in
    // registers through the block, the four LFO phases as one vector.
    Float4 x1[4], y1[4];
    for (int k = 0; k < 4; ++k)
    {
        x1[k] = Float4::lanes (sectionsLeft[k].x1, sectionsRight[k].x1, 0.0f, 0.0f);
        y1[k] = Float4::lanes (sectionsLeft[k].y1, sectionsRight[k].y1, 0.0f, 0.0f);
    }
    Float4 phase = Float4::load (lfoPhase);
    const Float4 increment = Float4::load (lfoIncrement);
    const Float4 turn = Float4::broadcast (twoPi);
    const Float4 base = Float4::load (coefficientBase);

    // One section, y = x1 - a x + a y1, on both channels.
    const auto section = [&x1, &y1] (int k, Float4 x, Float4 a) noexcept
    {
        const Float4 y = (x1[k] - a * x) + a * y1[k];
        x1[k] = x;
        y1[k] = y;
        return y;
    };

    for (int n = 0; n < numSamples; ++n)
    {
        Float4 x = Float4::lanes (std::isfinite (left[n]) ? left[n] : 0.0f,
                                  std::isfinite (right[n]) ? right[n] : 0.0f, 0.0f, 0.0f);

        phase = phase + increment;
        phase = selectGreater (turn, phase, phase, phase - turn); // wraps at 2 pi
        const Float4 a = vecmath::sin4 (phase) * lfoDepth + base;

        x = section (0, x, a.splat<0>());
        x = section (1, x, a.splat<1>());
        x = section (2, x, a.splat<2>());
        x = section (3, x, a.splat<3>());

        float xl = x.lane0(), xr = x.lane1();

        // Overflow from an extreme input must not stick in the memories.
        if (! std::isfinite (xl) || ! std::isfinite (xr))
        {
            const bool keepLeft = std::isfinite (xl), keepRight = std::isfinite (xr);
            for (int k = 0; k < 4; ++k)
            {
                x1[k] = Float4::lanes (keepLeft ? x1[k].lane0() : 0.0f, keepRight ? x1[k].lane1() : 0.0f, 0.0f, 0.0f);
                y1[k] = Float4::lanes (keepLeft ? y1[k].lane0() : 0.0f, keepRight ? y1[k].lane1() : 0.0f, 0.0f, 0.0f);
            }
            xl = keepLeft ? xl : 0.0f;
            xr = keepRight ? xr : 0.0f;
        }

        left[n] = xl;
        right[n] = xr;
    }

    for (int k = 0; k < 4; ++k)
    {
        sectionsLeft[k].x1 = x1[k].lane0();
        sectionsLeft[k].y1 = y1[k].lane0();
        sectionsRight[k].x1 = x1[k].lane1();
        sectionsRight[k].y1 = y1[k].lane1();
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
