/*
 * Paints the preset row's button through drawButtonFace. A pressed button shrinks by one more
 * pixel on each side, and hovering turns the outline bronze. A disabled button fades face, outline
 * and text to 55, 45 and 35 percent alpha.
 */
#include "editor/ChromeTextButton.h"
#include "editor/Palette.h"

#include "editor/ButtonFace.h"

ChromeTextButton::~ChromeTextButton() = default;

void ChromeTextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto r = getLocalBounds().toFloat().reduced (0.5f);

    if (shouldDrawButtonAsDown)
        r = r.reduced (1.0f);

    auto face = palette::buttonFace;
    auto outline = shouldDrawButtonAsHighlighted ? palette::bronze : palette::outline;
    auto textColour = palette::mutedText;

    if (! isEnabled())
    {
        face = face.withAlpha (0.55f);
        outline = outline.withAlpha (0.45f);
        textColour = textColour.withAlpha (0.35f);
    }

    drawButtonFace (g, r, face, outline, textColour, getButtonText());
}
