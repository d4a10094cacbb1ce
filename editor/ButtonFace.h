/*
 * Draws a button face: a rounded rectangle of corner radius 4, a one-pixel outline and the caption
 * centred in a 10-high bold font, in colours the caller picks. A caption too long is not
 * ellipsised.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/JuceCompat.h"

// The rounded face, outline and bold caption that both editor buttons draw.
inline void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour face,
                            juce::Colour outline, juce::Colour textColour, const juce::String& text)
{
    g.setColour (face);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
    g.setColour (textColour);
    g.setFont (talvex::compat::makeFont (talvex::compat::FontOptions().withHeight (10.0f).withStyle ("Bold")));
    g.drawText (text, r.toNearestInt(), juce::Justification::centred, false);
}
