#pragma once

#include <juce_graphics/juce_graphics.h>

// Panel rectangles of the editor window, filled by the editor's computeLayout.
struct EditorLayout
{
    juce::Rectangle<int> contentArea;
    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> bodyArea;
    juce::Rectangle<int> topPanelArea;
    juce::Rectangle<int> middlePanelArea;
    juce::Rectangle<int> bottomPanelArea;
    juce::Rectangle<int> xyPadArea;
    juce::Rectangle<int> footerArea;
};
