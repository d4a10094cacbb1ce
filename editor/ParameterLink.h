#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// A control's tie to one parameter, for the message thread. A change made there
// reaches the control at once; a change made on any other thread (a host
// automating from its audio thread) is left where it is and reaches the control
// when the editor's timer calls poll. So the audio thread does nothing for the
// editor: no message posted, no lock taken, nothing allocated.
//
// Writes go to the host as JUCE's attachments send them: setValueNotifyingHost,
// inside begin and end of a change gesture.
class ParameterLink : private juce::AudioProcessorParameter::Listener
{
public:
    // onChange receives the parameter's denormalised value, on the message thread.
    // Made on the message thread.
    ParameterLink (juce::RangedAudioParameter& parameter, std::function<void (float)> onChange);
    ~ParameterLink() override;

    // Tells onChange the current value.
    void sendInitialUpdate();

    // Tells onChange the current value if it differs from the last one told, and
    // says whether it did.
    bool poll();

    // Denormalised values; nothing is sent when the parameter already holds the value.
    void setValueAsCompleteGesture (float newValue);
    void beginGesture();
    void setValueAsPartOfGesture (float newValue);
    void endGesture();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void deliver();

    juce::RangedAudioParameter& parameter;
    std::function<void (float)> onChange;
    const juce::Thread::ThreadID messageThread;
    float shown; // normalised value last told to onChange

    JUCE_DECLARE_NON_COPYABLE (ParameterLink)
};
