#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// A rotary knob of the editor. A knob held to steps (HARMONY while SNAP is on)
// moves one step per notch of the mouse wheel: JUCE's own wheel moves it by a
// fraction of the range, which the snap would round back to where it was.
class KnobSlider : public juce::Slider
{
public:
    KnobSlider();
    ~KnobSlider() override;

    // Given the knob's value and the wheel's direction (+1 up, -1 down), the step
    // that one notch reaches; nothing while the knob is not held to steps.
    std::function<std::optional<double> (double value, int direction)> wheelStep;

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    juce::Time lastWheelTime;

    JUCE_DECLARE_NON_COPYABLE (KnobSlider)
};
