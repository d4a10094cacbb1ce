/*
 * Draws the Orvanta wordmark in gold Arial, centred in the component, with a three-tooth sawtooth
 * stroked above its last four letters. The font and the height of the teeth are fitted to the
 * area. They are reused until the component's size changes. The component ignores clicks and is
 * not opaque.
 */
#include "editor/OrvantaBrandLogo.h"
#include "editor/Palette.h"

#include "core/JuceCompat.h"

namespace
{
using talvex::compat::FontOptions;
using talvex::compat::makeFont;

const juce::String wordmarkText { "Orvanta" };
const juce::String wordmarkHead { "Orv" };
const juce::String wordmarkTail { "anta" };

// The largest Arial size, from 0.72 of the height down in half steps, at which the
// wordmark and the sawtooth band above it fit the area.
juce::Font fitWordmarkFont (juce::Rectangle<float> area, float& gap)
{
    // A 40-high area starts at size 28.8 with a gap of about 9.8. A size is accepted when text
    // plus gap fit the height and the whole word fits the width.
    for (float size = area.getHeight() * 0.72f; size >= 6.0f; size -= 0.5f)
    {
        gap = size * 0.34f;
        auto font = makeFont (FontOptions().withName ("Arial").withHeight (size).withStyle ("Regular"));

        if (area.getHeight() >= font.getHeight() + gap
            && area.getWidth() >= talvex::compat::stringWidth (font, wordmarkText))
            return font;
    }

    // If no size down to 6 fits, the smallest font is used with a fixed 6-pixel gap, even though
    // it may overflow the area.
    gap = 6.0f;
    return makeFont (FontOptions().withName ("Arial").withHeight (6.0f).withStyle ("Regular"));
}
} // namespace

OrvantaBrandLogo::OrvantaBrandLogo()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

OrvantaBrandLogo::~OrvantaBrandLogo() = default;

void OrvantaBrandLogo::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);

    // An area left empty by the 1-pixel inset draws nothing.
    if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
        return;

    // Fitting tries up to dozens of fonts: done once per size.
    if (r != fittedArea)
    {
        fittedFont = fitWordmarkFont (r, fittedGap);
        fittedArea = r;
    }

    const float gap = fittedGap;
    const auto& font = fittedFont;

    const float textWidth = talvex::compat::stringWidth (font, wordmarkText);
    const float tailWidth = talvex::compat::stringWidth (font, wordmarkTail);
    const float headWidth = talvex::compat::stringWidth (font, wordmarkHead);
    const float textHeight = font.getHeight();

    // Text and gap are centred vertically as one block, with the gap on top. Top is the text's
    // upper edge, and the teeth rise a full gap above it.
    const float top = r.getY() + gap + (r.getHeight() - (textHeight + gap)) / 2.0f;
    const float left = r.getX() + r.getWidth() / 2.0f - textWidth / 2.0f;

    g.setColour (palette::gold);
    g.setFont (font);
    g.drawText (wordmarkText, juce::Rectangle<float> (left, top, textWidth, textHeight),
                juce::Justification::topLeft, false);

    if (tailWidth > 0.0f && gap > 0.0f)
    {
        // The stroke width follows the text, at 0.085 of its height, and is never under one pixel.
        const float sw = juce::jmax (textHeight * 0.085f, 1.0f);
        // The teeth span the tail's width in three equal steps, starting where the head ends.
        const float step = tailWidth / 3.0f;
        const float x0 = left + headWidth;

        juce::Path saw;
        saw.startNewSubPath (x0, top);

        // Each tooth rises to top minus gap and drops straight back. The last tooth only rises, so
        // the path ends at its peak.
        for (int i = 1; i <= 3; ++i)
        {
            const float xi = x0 + static_cast<float> (i) * step;
            saw.lineTo (xi, top - gap);

            if (i < 3)
                saw.lineTo (xi, top);
        }

        g.strokePath (saw, juce::PathStrokeType (sw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}
