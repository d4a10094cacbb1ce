#pragma once

#include "AllpassSection.h"
#include "VectorMath.h"

#include <cmath>

// Four slowly swept all-pass sections per channel, both channels sharing coefficients.
class ModulatedAllpassChain
{
public:
    void prepare (double newSampleRate) noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    void reset() noexcept;

    static const float lfoRadiansPerSecond[4];
    static const float startPhase[4];
    static const float coefficientBase[4];
    static constexpr float lfoDepth = 0.015f;

    double sampleRate = 44100.0;
    float lfoPhase[4] {};
    float lfoIncrement[4] {};
    AllpassSection sectionsLeft[4];
    AllpassSection sectionsRight[4];

    class Run;
};

// The chain one sample at a time, its state held in registers (the object)
// until store: process runs it over a block, and the engine steps it inside
// its own loop, where its work fills the gaps of the ladders' chains.
// Both channels side by side (lanes 0 and 1), the four LFO phases as one vector.
class ModulatedAllpassChain::Run
{
public:
    explicit Run (const ModulatedAllpassChain& chain) noexcept
    {
        using vecmath::Float4;
        for (int k = 0; k < 4; ++k)
        {
            x1[k] = Float4::lanes (chain.sectionsLeft[k].x1, chain.sectionsRight[k].x1, 0.0f, 0.0f);
            y1[k] = Float4::lanes (chain.sectionsLeft[k].y1, chain.sectionsRight[k].y1, 0.0f, 0.0f);
        }
        phase = Float4::load (chain.lfoPhase);
        increment = Float4::load (chain.lfoIncrement);
        base = Float4::load (coefficientBase);
    }

    void store (ModulatedAllpassChain& chain) const noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            chain.sectionsLeft[k].x1 = x1[k].lane0();
            chain.sectionsLeft[k].y1 = y1[k].lane0();
            chain.sectionsRight[k].x1 = x1[k].lane1();
            chain.sectionsRight[k].y1 = y1[k].lane1();
        }
        phase.store (chain.lfoPhase);
    }

    TALVEX_ALWAYS_INLINE void step (float& left, float& right) noexcept
    {
        using vecmath::Float4;
        constexpr float twoPi = enginemath::twoPiF;

        Float4 x = Float4::lanes (std::isfinite (left) ? left : 0.0f, std::isfinite (right) ? right : 0.0f, 0.0f, 0.0f);

        phase = phase + increment;
        phase = selectGreater (Float4::broadcast (twoPi), phase, phase, phase - Float4::broadcast (twoPi)); // wraps at 2 pi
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

        left = xl;
        right = xr;
    }

private:
    // One section, y = x1 - a x + a y1, on both channels.
    TALVEX_ALWAYS_INLINE vecmath::Float4 section (int k, vecmath::Float4 x, vecmath::Float4 a) noexcept
    {
        const vecmath::Float4 y = (x1[k] - a * x) + a * y1[k];
        x1[k] = x;
        y1[k] = y;
        return y;
    }

    vecmath::Float4 x1[4], y1[4], phase, increment, base;
};
