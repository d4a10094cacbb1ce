#pragma once

#include "core/TalvexAudioProcessor.h"

#include <memory>

// Reaches the processor's private parts from the tests.
struct TalvexAudioProcessorTestAccess
{
    static ScaffoldEngine& engine (TalvexAudioProcessor& p) { return p.engine; }
    static double oversampledSampleRate (const TalvexAudioProcessor& p) { return p.oversampledSampleRate; }
    static auto& hpCutoffSmoothed (TalvexAudioProcessor& p) { return p.hpCutoffSmoothed; }
    static auto& hpFilterLeft (TalvexAudioProcessor& p) { return p.hpFilterLeft; }
    static auto& hpFilterRight (TalvexAudioProcessor& p) { return p.hpFilterRight; }
    static void writeScope (TalvexAudioProcessor& p, juce::dsp::AudioBlock<float> block) { p.writeScope (block); }
};

using ProcessorAccess = TalvexAudioProcessorTestAccess;

// The engine holds large inline delay lines: keep processors on the heap.
inline std::unique_ptr<TalvexAudioProcessor> makeProcessor()
{
    return std::make_unique<TalvexAudioProcessor>();
}

// Sets a parameter in its own units, as a host or the editor would.
inline void setParameter (TalvexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float rawValue (TalvexAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}
