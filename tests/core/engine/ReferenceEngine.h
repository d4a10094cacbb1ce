#pragma once

#include "ScaffoldEngineTestAccess.h"

// The voice rendered the plain way: every step of every sample in order, with
// the C library's functions and no caches, vectors or reordering. The setters,
// notes and voice reset are the engine's own; only render differs. The golden
// recording was made with it, and the engine's fast loop is compared with it.
class ScaffoldEngineTestAccess::ReferenceEngine : public ScaffoldEngine
{
public:
    void render (float* left, float* right, int numSamples) noexcept;
};

using ReferenceEngine = ScaffoldEngineTestAccess::ReferenceEngine;
