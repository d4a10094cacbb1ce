#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Paints a button's face into an image, as its parent would in a repaint.
template <typename Button>
juce::Image paintButton (Button& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, highlighted, down);
    return image;
}
