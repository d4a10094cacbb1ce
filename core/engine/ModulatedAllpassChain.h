#pragma once

#include "AllpassSection.h"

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
};
