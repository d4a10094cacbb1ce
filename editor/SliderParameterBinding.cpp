/*
 * Keeps a slider and a parameter in step in both directions. The parameter's value reaches the
 * slider through the link's callback, and slider moves go back through the link as writes inside a
 * drag gesture. ignoreCallbacks stops a value the link has set from being written straight back.
 */
#include "editor/SliderParameterBinding.h"

SliderParameterBinding::SliderParameterBinding (juce::RangedAudioParameter& param, juce::Slider& s)
    : slider (s),
      link (param, [this] (float v) { setValue (v); })
{
    // The parameter parses typed text and formats shown values, so the box reads the same as the
    // host's display.
    slider.valueFromTextFunction = [&param] (const juce::String& text)
    { return (double) param.convertFrom0to1 (param.getValueForText (text)); };
    slider.textFromValueFunction = [&param] (double value)
    { return param.getText (param.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, param.convertFrom0to1 (param.getDefaultValue()));

    // The slider's range runs through the parameter's own, skew and snapping included.
    const auto range = param.getNormalisableRange();
    // Copies the parameter's range with new ends, so conversions the slider asks for with any
    // start and end still use the parameter's skew and snapping.
    auto withEnds = [range] (double start, double end)
    {
        auto r = range;
        r.start = (float) start;
        r.end = (float) end;
        return r;
    };

    juce::NormalisableRange<double> sliderRange (
        (double) range.start, (double) range.end,
        [withEnds] (double s0, double e0, double v) { return (double) withEnds (s0, e0).convertFrom0to1 ((float) v); },
        [withEnds] (double s0, double e0, double v) { return (double) withEnds (s0, e0).convertTo0to1 ((float) v); },
        [withEnds] (double s0, double e0, double v) { return (double) withEnds (s0, e0).snapToLegalValue ((float) v); });
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    // The first update sets the slider while ignoreCallbacks is on, and the listener is added only
    // after it, so setting up writes nothing to the host.
    link.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

SliderParameterBinding::~SliderParameterBinding()
{
    slider.removeListener (this);
}

void SliderParameterBinding::setValue (float newValue)
{
    const juce::ScopedValueSetter<bool> svs (ignoreCallbacks, true);
    slider.setValue (newValue, juce::sendNotificationSync);
}

void SliderParameterBinding::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        link.setValueAsPartOfGesture ((float) slider.getValue());
}
