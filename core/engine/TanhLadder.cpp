/*
 * Runs one ladder through the two-lane pair path, and clears its state.
 */
#include "TanhLadder.h"

float TanhLadder::processSample (float x, float cutoffHz, float resonance, double sampleRate) noexcept
{
    TanhLadder scratch;
    float unused = 0.0f;
    // The scratch ladder fills the second lane; processPair overwrites x with the output.
    processPair (*this, scratch, x, unused, cutoffHz, 0.0f, resonance, sampleRate);
    return x;
}

void TanhLadder::reset() noexcept
{
    for (auto& s : stage)
        s = 0.0f;
    lastOutput = 0.0f;
}
