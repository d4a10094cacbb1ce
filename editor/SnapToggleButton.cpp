/*
 * A toggle button that paints its own face: gold with dark text when on, dark with muted text when
 * off, drawn through the shared face helper.
 */
#include "editor/SnapToggleButton.h"
#include "editor/Palette.h"

#include "editor/ButtonFace.h"

SnapToggleButton::SnapToggleButton()
{
    setClickingTogglesState (true);
}

SnapToggleButton::~SnapToggleButton() = default;

void SnapToggleButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    auto r = getLocalBounds().toFloat().reduced (0.5f);

    // While pressed, the face shrinks by a pixel on each side.
    if (shouldDrawButtonAsDown)
        r = r.reduced (1.0f);

    const bool on = getToggleState();
    const auto face = on ? palette::gold : palette::buttonFace;
    const auto outline = on ? palette::gold.brighter (0.12f) : palette::outline;
    const auto textColour = on ? palette::nearBlack : palette::mutedText;

    drawButtonFace (g, r, face, outline, textColour, getButtonText());
}
