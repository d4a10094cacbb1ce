#pragma once

#include <juce_graphics/juce_graphics.h>

// Panel rectangles of the editor window.
struct EditorLayout
{
    // The window's one size.
    static constexpr int width = 750;
    static constexpr int height = 703;

    // The panels of a window of the given size.
    static EditorLayout forSize (int w, int h);

    juce::Rectangle<int> contentArea;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> bodyArea;
    juce::Rectangle<int> topPanelArea;
    juce::Rectangle<int> middlePanelArea;
    juce::Rectangle<int> bottomPanelArea;
    juce::Rectangle<int> xyPadArea;
    juce::Rectangle<int> footerArea;
};
