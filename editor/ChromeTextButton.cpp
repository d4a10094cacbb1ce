#include "editor/ChromeTextButton.h"

#include "editor/ButtonFace.h"

ChromeTextButton::~ChromeTextButton() = default;

void ChromeTextButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto r = getLocalBounds().toFloat().reduced (0.5f);

    if (shouldDrawButtonAsDown)
        r = r.reduced (1.0f);

    auto face = juce::Colour (0xff1a1816);
    auto outline = shouldDrawButtonAsHighlighted ? juce::Colour (0xff9a7d52) : juce::Colour (0xff322e2a);
    auto textColour = juce::Colour (0xff9a948c);

    if (! isEnabled())
    {
        face = face.withAlpha (0.55f);
        outline = outline.withAlpha (0.45f);
        textColour = textColour.withAlpha (0.35f);
    }

    drawButtonFace (g, r, face, outline, textColour, getButtonText());
}
