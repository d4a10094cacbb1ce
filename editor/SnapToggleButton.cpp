#include "editor/SnapToggleButton.h"

#include "editor/ButtonFace.h"

SnapToggleButton::SnapToggleButton()
{
    setClickingTogglesState (true);
}

SnapToggleButton::~SnapToggleButton() = default;

void SnapToggleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    auto r = getLocalBounds().toFloat().reduced (0.5f);

    if (shouldDrawButtonAsDown)
        r = r.reduced (1.0f);

    const bool on = getToggleState();
    const auto face = on ? juce::Colour (0xffc4a574) : juce::Colour (0xff1a1816);
    const auto outline = on ? juce::Colour (0xffc4a574).brighter (0.12f) : juce::Colour (0xff322e2a);
    const auto textColour = on ? juce::Colour (0xff0c0a09) : juce::Colour (0xff9a948c);

    drawButtonFace (g, r, face, outline, textColour, getButtonText());
}
