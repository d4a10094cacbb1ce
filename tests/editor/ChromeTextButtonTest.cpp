/*
 * Paints a ChromeTextButton into images and checks one mid-height pixel of its face in the
 * enabled, disabled and pressed states.
 */
#include <gtest/gtest.h>

#include "PaintButton.h"
#include "editor/ChromeTextButton.h"

TEST (ChromeTextButton, FaceDimsWhenDisabledAndShrinksWhenPressed)
{
    ChromeTextButton button;
    button.setButtonText ("SAVE");
    button.setBounds (0, 0, 52, 22);

    auto face = paintButton (button, false, false).getPixelAt (4, 11);
    // Enabled and not pressed, the face pixel is fully opaque in this exact colour.
    EXPECT_EQ (face.getARGB(), 0xff1a1816u);

    button.setEnabled (false);
    EXPECT_NEAR (paintButton (button, false, false).getPixelAt (4, 11).getFloatAlpha(), 0.55f, 0.01f);
    button.setEnabled (true);

    // Pressed, the face starts one pixel further in.
    EXPECT_GT (paintButton (button, false, false).getPixelAt (0, 11).getAlpha(), 0);
    EXPECT_EQ (paintButton (button, false, true).getPixelAt (0, 11).getAlpha(), 0);
}
