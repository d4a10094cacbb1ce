/*
 * Gives the tests read and write reach into ScaffoldEngine's private members through pairs of
 * static accessors, one pair per member, all stamped out by a local macro. Each accessor takes the
 * engine by reference and hands back a reference to the member, so a test can set state before a
 * call or inspect it after without copying. The macro is undefined once the list ends, so its name
 * does not leak into the including test files. ReferenceEngine is declared as a nested class so it
 * gets the same reach, and EngineAccess is a shorter alias for the whole struct.
 */
#pragma once

#include "core/engine/ScaffoldEngine.h"

// Reaches the engine's private state from the tests.
struct ScaffoldEngineTestAccess
{
// The const and non-const overloads let a test read state from a const engine and write state on a
// mutable one, and auto& takes the member's own type, so the list never repeats types.
#define TALVEX_ENGINE_STATE(name)                                                   \
    static auto& name (ScaffoldEngine& e) noexcept { return e.name; }               \
    static const auto& name (const ScaffoldEngine& e) noexcept { return e.name; }

    // Each entry must name an existing member of ScaffoldEngine exactly, since the accessor
    // returns e.name under that same name.
    TALVEX_ENGINE_STATE (sampleRate)
    TALVEX_ENGINE_STATE (stereoLfoPhase)
    TALVEX_ENGINE_STATE (stereoLfoIncrement)
    TALVEX_ENGINE_STATE (declickSamples)
    TALVEX_ENGINE_STATE (driftPhase)
    TALVEX_ENGINE_STATE (cutoffSmoothed)
    TALVEX_ENGINE_STATE (glideFrequency)
    TALVEX_ENGINE_STATE (depthSmoothed)
    TALVEX_ENGINE_STATE (girthSmoothed)
    TALVEX_ENGINE_STATE (overloadSmoothed)
    TALVEX_ENGINE_STATE (maxCutoff)
    TALVEX_ENGINE_STATE (depth)
    TALVEX_ENGINE_STATE (girth)
    TALVEX_ENGINE_STATE (harmony)
    TALVEX_ENGINE_STATE (harmonyQuantize)
    TALVEX_ENGINE_STATE (envWarp)
    TALVEX_ENGINE_STATE (egrAmount)
    TALVEX_ENGINE_STATE (glideTime)
    TALVEX_ENGINE_STATE (appliedGlideTime)
    TALVEX_ENGINE_STATE (currentInversion)
    TALVEX_ENGINE_STATE (tiltSmoothed)
    TALVEX_ENGINE_STATE (resonanceSmoothed)
    TALVEX_ENGINE_STATE (egrAmountSmoothed)
    TALVEX_ENGINE_STATE (keyTrackingSmoothed)
    TALVEX_ENGINE_STATE (sustainSmoothed)
    TALVEX_ENGINE_STATE (inversionSmoothed)
    TALVEX_ENGINE_STATE (keyTracking)
    TALVEX_ENGINE_STATE (overload)
    TALVEX_ENGINE_STATE (resonance)
    TALVEX_ENGINE_STATE (lastOutputLeft)
    TALVEX_ENGINE_STATE (lastOutputRight)
    TALVEX_ENGINE_STATE (ampParams)
    TALVEX_ENGINE_STATE (ampAttack)
    TALVEX_ENGINE_STATE (filterParams)
    TALVEX_ENGINE_STATE (partialRatio)
    TALVEX_ENGINE_STATE (partialHarmonic)
    TALVEX_ENGINE_STATE (velocitySmoothed)
    TALVEX_ENGINE_STATE (samplesSinceNoteStart)
    TALVEX_ENGINE_STATE (ampEnvelope)
    TALVEX_ENGINE_STATE (filterEnvelope)
    TALVEX_ENGINE_STATE (noteStack)
    TALVEX_ENGINE_STATE (noteCount)
    TALVEX_ENGINE_STATE (scaffold)
    TALVEX_ENGINE_STATE (ladderLeft)
    TALVEX_ENGINE_STATE (ladderRight)
    TALVEX_ENGINE_STATE (oscillators)
    TALVEX_ENGINE_STATE (partials)
    TALVEX_ENGINE_STATE (ampReleasing)
    TALVEX_ENGINE_STATE (filterReleasing)
    TALVEX_ENGINE_STATE (tailSamplesLeft)
    TALVEX_ENGINE_STATE (random)
#undef TALVEX_ENGINE_STATE

    // The plain per-sample render (ReferenceEngine.h); nested here for the same reach.
    class ReferenceEngine;
};

using EngineAccess = ScaffoldEngineTestAccess;
