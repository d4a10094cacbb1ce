#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Flat dark on/off button that fills with gold while on.
class SnapToggleButton : public juce::ToggleButton
{
public:
    SnapToggleButton();
    ~SnapToggleButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
