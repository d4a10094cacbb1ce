/*
 * Records the host callbacks for a single parameter as strings, so a test can compare the whole
 * sequence against an expected Events list.
 */
#pragma once

#include "core/TalvexAudioProcessor.h"

#include <vector>

// What the host hears of one parameter, in order: "set <value>", "begin", "end".
struct HostRecorder : juce::AudioProcessorListener
{
    // The parameter index is looked up once, here; the ID must exist, and the recorder must be
    // destroyed before the processor it listens to.
    HostRecorder (TalvexAudioProcessor& p, const char* id) : processor (p), index (p.apvts.getParameter (id)->getParameterIndex())
    {
        processor.addListener (this);
    }
    ~HostRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float v) override
    {
        // Values are written with four decimal places, so expected strings must use the same
        // format.
        if (i == index)
            events.push_back ("set " + juce::String (v, 4));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            events.push_back ("begin");
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            events.push_back ("end");
    }

    TalvexAudioProcessor& processor;
    int index;
    std::vector<juce::String> events;
};

using Events = std::vector<juce::String>;
