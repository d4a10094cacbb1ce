#pragma once

#include "editor/ParameterLink.h"

// A toggle bound to a parameter as JUCE's button attachment binds it (on from 0.5,
// a click as one gesture), through a ParameterLink: host automation from the audio
// thread reaches the button when the editor's timer calls poll.
class ButtonParameterBinding : private juce::Button::Listener
{
public:
    ButtonParameterBinding (juce::RangedAudioParameter& parameter, juce::Button& button);
    ~ButtonParameterBinding() override;

    bool poll() { return link.poll(); }

private:
    void setValue (float newValue);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    ParameterLink link;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (ButtonParameterBinding)
};
