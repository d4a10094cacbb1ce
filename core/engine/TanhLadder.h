#pragma once

// Four-pole tanh ladder low-pass with resonance and self-modulated cutoff.
class TanhLadder
{
public:
    float processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept;
    void reset() noexcept;

    // One sample through two ladders at once (left and right), as two
    // processSample calls would give; xLeft and xRight return the outputs.
    static void processPair (TanhLadder& left, TanhLadder& right, float& xLeft, float& xRight,
                             float cutoffLeft, float cutoffRight, float resonance, double sampleRate) noexcept;

    float stage[4] {};
    float lastOutput = 0.0f;
};
