/*
 * Checks that a SnapToggleButton toggles its state on click and paints one fixed colour at a
 * sample point when off and another when on, keeping the on colour when disabled.
 */
#include <gtest/gtest.h>

#include "PaintButton.h"
#include "editor/SnapToggleButton.h"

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
