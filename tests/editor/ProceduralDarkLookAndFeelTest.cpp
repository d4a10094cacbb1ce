/*
 * Checks two things the dark look-and-feel produces: the font of a knob's value box, and where a
 * rotary knob lands when drawn into an area wider than it is tall. The knob must stay inside a
 * square as tall as the area and centred across it, and at full value its arc must show at the top
 * of the track.
 */
#include <gtest/gtest.h>

#include "editor/ProceduralDarkLookAndFeel.h"

TEST (ProceduralDarkLookAndFeel, ValueBoxUsesTheSmallPlainFont)
{
    ProceduralDarkLookAndFeel lookAndFeel;
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (knob));
    ASSERT_NE (box, nullptr);
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 10.0f);
    EXPECT_FALSE (box->getFont().isBold());
}

TEST (ProceduralDarkLookAndFeel, KnobDrawsInsideTheCentredSquare)
{
    ProceduralDarkLookAndFeel lookAndFeel;
    juce::Slider knob;
    juce::Image image (juce::Image::ARGB, 200, 98, true);
    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 200, 98, 1.0f, juce::MathConstants<float>::pi * 1.2f,
                                      juce::MathConstants<float>::pi * 2.8f, knob);
    }

    // The wide area stays empty left and right of the 98-pixel square.
    for (int y = 0; y < 98; ++y)
    {
        // The square is 98 wide, so it starts at (200 - 98) / 2 = 51 and ends before 149; columns
        // 48 and 152 lie just outside it on either side.
        EXPECT_EQ (image.getPixelAt (48, y).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (152, y).getAlpha(), 0);
    }

    // Full value: the gold arc covers the top of the track.
    const auto top = image.getPixelAt (100, 100 - 49 - 49 + 5);
    // The sample point is x 100, y 7, a few pixels below the top of the square at the horizontal
    // centre; red exceeding blue by more than 40 tells the arc's colour from the track's.
    EXPECT_GT (top.getRed(), top.getBlue() + 40);
}
