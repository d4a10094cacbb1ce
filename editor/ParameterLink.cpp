/*
 * Connects a parameter to a control's callback in both directions: values go out to onChange,
 * denormalised, and the control's values go back to the host as gesture writes. The link stores in
 * shown the normalised value it last delivered, so poll calls back only when that value has
 * changed.
 */
#include "editor/ParameterLink.h"

ParameterLink::ParameterLink (juce::RangedAudioParameter& p, std::function<void (float)> callback)
    : parameter (p),
      onChange (std::move (callback)),
      messageThread (juce::Thread::getCurrentThreadId()),
      shown (p.getValue())
{
    parameter.addListener (this);
}

ParameterLink::~ParameterLink()
{
    parameter.removeListener (this);
}

void ParameterLink::sendInitialUpdate()
{
    deliver();
}

bool ParameterLink::poll()
{
    // An exact comparison with the last delivered value. A change already delivered on the message
    // thread has updated shown, so the next poll returns false for it.
    if (parameter.getValue() == shown)
        return false;

    deliver();
    return true;
}

void ParameterLink::deliver()
{
    shown = parameter.getValue();

    if (onChange != nullptr)
        onChange (parameter.convertFrom0to1 (shown));
}

void ParameterLink::parameterValueChanged (int, float)
{
    // Comparing thread IDs takes no lock, unlike asking the MessageManager.
    if (juce::Thread::getCurrentThreadId() == messageThread)
        deliver();
}

void ParameterLink::setValueAsCompleteGesture (float newValue)
{
    const float normalised = parameter.convertTo0to1 (newValue);

    // An unchanged value sends nothing, so the host never receives an empty begin and end pair.
    if (parameter.getValue() == normalised)
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

void ParameterLink::beginGesture()
{
    parameter.beginChangeGesture();
}

void ParameterLink::setValueAsPartOfGesture (float newValue)
{
    const float normalised = parameter.convertTo0to1 (newValue);

    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void ParameterLink::endGesture()
{
    parameter.endChangeGesture();
}
