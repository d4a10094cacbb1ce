#pragma once

#include "editor/ParameterLink.h"

// A slider bound to a parameter as JUCE's slider attachment binds it (range, default,
// text, a drag as one gesture), through a ParameterLink: host automation from the
// audio thread reaches the slider when the editor's timer calls poll.
class SliderParameterBinding : private juce::Slider::Listener
{
public:
    SliderParameterBinding (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~SliderParameterBinding() override;

    bool poll() { return link.poll(); }

private:
    void setValue (float newValue);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { link.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { link.endGesture(); }

    juce::Slider& slider;
    ParameterLink link;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (SliderParameterBinding)
};
