/*
 * Wraps the instrument's parameter layout in a minimal AudioProcessor, so tests can read and set
 * parameters by ID without any audio processing; every override other than the parameter tree is
 * an empty or constant stub.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterLayout.h"

// The smallest processor that can host the instrument's parameter tree.
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor() : apvts (*this, nullptr, "PARAMETERS", createParameterLayout()) {}

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Returns the plain, unnormalised value of the parameter with this ID; the ID must exist,
    // because the pointer is dereferenced unchecked.
    float raw (const char* id) { return apvts.getRawParameterValue (id)->load(); }

    void setRaw (const char* id, float value)
    {
        auto* p = apvts.getParameter (id);
        // Takes a plain value, maps it into 0..1 for the parameter's range, and notifies any
        // listeners as a host edit would.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::AudioProcessorValueTreeState apvts;
};
