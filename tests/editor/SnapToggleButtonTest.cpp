#include <gtest/gtest.h>

#include "editor/SnapToggleButton.h"

namespace
{
juce::Image paintButton (SnapToggleButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, highlighted, down);
    return image;
}
} // namespace

TEST (SnapToggleButton, ClickTogglesAndOnStateIsGold)
{
    SnapToggleButton button;
    button.setButtonText ("SNAP");
    button.setBounds (0, 0, 54, 22);
    EXPECT_TRUE (button.getClickingTogglesState());

    EXPECT_EQ (paintButton (button, false, false).getPixelAt (4, 11).getARGB(), 0xff1a1816u);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paintButton (button, false, false).getPixelAt (4, 11).getARGB(), 0xffc4a574u);

    // No disabled look for a toggle.
    button.setEnabled (false);
    EXPECT_EQ (paintButton (button, true, false).getPixelAt (4, 11).getARGB(), 0xffc4a574u);
}
