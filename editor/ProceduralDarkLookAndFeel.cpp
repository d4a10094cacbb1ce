/*
 * Paints each rotary knob in layers: a dark disc, a track arc over the whole sweep, a gold arc
 * from the start angle to the value, a shaded cap inside the arcs, and a pale pointer turned to
 * the value. The slider's text box gets a fixed 10-pixel regular font.
 */
#include "editor/ProceduralDarkLookAndFeel.h"
#include "editor/Palette.h"

#include "editor/JuceCompat.h"

ProceduralDarkLookAndFeel::~ProceduralDarkLookAndFeel() = default;

void ProceduralDarkLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                  float sliderPosProportional, float rotaryStartAngle,
                                                  float rotaryEndAngle, juce::Slider&)
{
    // Sizes come from the shorter side, so the knob stays round in a box that is not square. For
    // example, a 98 by 116 box gives s = 98 and radius 49.
    const float s = static_cast<float> (juce::jmin (width, height));
    const float radius = s / 2.0f;
    const float cx = static_cast<float> (x) + static_cast<float> (width) / 2.0f;
    const float cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f;

    // The stroke is 6% of the size, with a floor of 1.8 pixels; at s = 98 it is 5.88.
    const float sw = juce::jmax (s * 0.06f, 1.8f);
    const juce::PathStrokeType arcStroke (sw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The value maps linearly between the two rotary angles, so a proportion of 0.5 lands midway.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    const float discRadius = 0.98f * radius;
    g.setColour (palette::knobTrack.darker (0.35f));
    g.fillEllipse (cx - discRadius, cy - discRadius, 2.0f * discRadius, 2.0f * discRadius);

    const float arcRadius = 0.9f * radius;
    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (palette::knobTrack);
    g.strokePath (track, arcStroke);

    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (palette::gold);
    g.strokePath (valueArc, arcStroke);

    // Stops 0.35 sw inside the arcs so a band of the disc shows between them.
    const float rb = 0.9f * radius - 0.85f * sw;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a342e), cx, cy - rb,
                                             juce::Colour (0xff161412), cx, cy + rb, false));
    g.fillEllipse (cx - rb, cy - rb, 2.0f * rb, 2.0f * rb);

    g.setColour (palette::knobTrack.brighter (0.22f));
    g.drawEllipse (cx - rb + 1.0f, cy - rb + 1.0f, 2.0f * rb - 2.0f, 2.0f * rb - 2.0f, 1.0f);

    // The pointer is 2.8% of the size wide, at least 1.3 pixels, and 68% of the cap radius long.
    const float pw = juce::jmax (s * 0.028f, 1.3f);
    const float pl = 0.68f * rb;
    juce::Path pointer;
    // The pointer is built pointing up from the origin, then rotated by the value angle and moved
    // to the centre; in JUCE an angle of zero is twelve o'clock.
    pointer.addRoundedRectangle (-pw / 2.0f, -pl, pw, pl, pw / 2.0f);
    g.setColour (juce::Colour (0xfff0e6d2));
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}

juce::Label* ProceduralDarkLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (talvex::compat::makeFont (talvex::compat::FontOptions().withHeight (10.0f).withStyle ("Regular")));
    return label;
}
