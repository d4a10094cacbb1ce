#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the editor's rotary knobs procedurally and picks their value-box font.
class ProceduralDarkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ProceduralDarkLookAndFeel() = default;
    ~ProceduralDarkLookAndFeel() override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
};
