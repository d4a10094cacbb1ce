#pragma once

#include "AllpassSection.h"

struct DispersionState
{
    AllpassSection sections[3];
};

// Three saturated bands per channel with mid/high cross-coupling.
class BodySaturator
{
public:
    void process (float* out, const float* left, const float* right,
                  float velocity, float depth, float girth) noexcept;
    void reset() noexcept;

    static float asymmetricTanh (float x, float velocity) noexcept;
    static float dispersiveSaturate (float x, float amount, DispersionState& state) noexcept;

    float prevMidLeft = 0.0f;
    float prevMidRight = 0.0f;
    float prevHighLeft = 0.0f;
    float prevHighRight = 0.0f;
    DispersionState dispersionLeft;
    DispersionState dispersionRight;

private:
    // tanh of the high band's bias, kept while the bias stays (tanh 0 = 0).
    float biasCached = 0.0f;
    float biasTanh = 0.0f;
};
