#pragma once

// Four-pole tanh ladder low-pass with resonance and self-modulated cutoff.
class TanhLadder
{
public:
    float processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept;
    void reset() noexcept;

    float stage[4] {};
    float lastOutput = 0.0f;
};
