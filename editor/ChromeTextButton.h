#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Flat dark push button of the preset row.
class ChromeTextButton : public juce::TextButton
{
public:
    ChromeTextButton() = default;
    ~ChromeTextButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};
