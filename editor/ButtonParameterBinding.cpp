/*
 * Keeps a toggle and a parameter in step both ways: updates from the link set the toggle state,
 * and clicks send 0 or 1.
 */
#include "editor/ButtonParameterBinding.h"

ButtonParameterBinding::ButtonParameterBinding (juce::RangedAudioParameter& param, juce::Button& b)
    : button (b),
      link (param, [this] (float v) { setValue (v); })
{
    // The button takes the parameter's value before the listener is attached, so this first update
    // sends nothing back.
    link.sendInitialUpdate();
    button.addListener (this);
}

ButtonParameterBinding::~ButtonParameterBinding()
{
    button.removeListener (this);
}

void ButtonParameterBinding::setValue (float newValue)
{
    // While the synchronous notification runs, the flag keeps buttonClicked from echoing the value
    // back.
    const juce::ScopedValueSetter<bool> svs (ignoreCallbacks, true);
    button.setToggleState (newValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonParameterBinding::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        link.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
