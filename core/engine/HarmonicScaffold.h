#pragma once

struct ScaffoldTargets
{
    float level[7] {};
    float pan[7][2] {};
    float shape[7] {};
    float ratio[7] {};
    float harmonic[7] {};
};

// Turns depth, girth, harmony and inversion into the seven partials' targets.
class HarmonicScaffold
{
public:
    ScaffoldTargets computeScaffold (float depth, float girth, float harmony, int inversion) const noexcept;

    static const float bloomThreshold[7];
    static const float bloomSlope[7];
    static const float inversionOrder[6][7];
    static const float chordRatios[5][7];
    static const float harmonySteps[13];
};
