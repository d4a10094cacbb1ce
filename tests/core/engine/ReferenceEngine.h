#pragma once

#include "PlainLadder.h"
#include "ScaffoldEngineTestAccess.h"

// The voice rendered the plain way: every step of every sample in order, with
// the C library's functions and no caches, vectors or reordering. The setters,
// notes, envelopes and voice reset are the engine's own; the render loop, the
// output ladders and the rule for the ring after a note are written here
// again, from what they are to do, so that a fault in the engine's own shows
// as a difference. The engine's fast loop is compared with this one.
class ScaffoldEngineTestAccess::ReferenceEngine : public ScaffoldEngine
{
public:
    void render (float* left, float* right, int numSamples) noexcept;

private:
    // The ring after a note: when the amplitude envelope ends while either
    // ladder still holds 0.001 or more, both run on silence at their last
    // cutoffs, faded by a raised cosine that lasts four periods of the lower
    // cutoff and at least 25 ms; a fresh note during the fade takes the ring
    // over at the level the fade has reached.
    float ringFadeGain (int samplesLeft) const noexcept;
    void takeOverRing() noexcept;

    PlainLadder plainLeft, plainRight;
    float lastCutoffLeft = 20000.0f, lastCutoffRight = 20000.0f;
    int ringLength = 0, ringLeft = 0;
};

using ReferenceEngine = ScaffoldEngineTestAccess::ReferenceEngine;
