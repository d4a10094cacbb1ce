/*
 * Runs the chain over a block: prepare turns each LFO's rate into a per-sample increment and
 * resets, and process loads the state into a Run, steps every sample, then stores it back.
 */
#include "ModulatedAllpassChain.h"

#include <cmath>

const float ModulatedAllpassChain::lfoRadiansPerSecond[4] = { 0.50265485f, 0.5843363f, 0.6723009f, 0.75398225f };
const float ModulatedAllpassChain::startPhase[4] = { 0.0f, 1.5707963f, 3.1415927f, 4.712389f };
const float ModulatedAllpassChain::coefficientBase[4] = { 0.42f, -0.15f, 0.68f, -0.33f };

void ModulatedAllpassChain::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;

    // At 48 kHz the first LFO advances 0.50265485 / 48000, about 1.05e-5 radians per sample; an
    // unusable rate freezes every LFO.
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

    Run run (*this);
    for (int n = 0; n < numSamples; ++n)
        run.step (left[n], right[n]);
    // Without this store, the block's phases and memories would be lost.
    run.store (*this);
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
