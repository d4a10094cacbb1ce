#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The emblem at the bottom panel's left end, drawn from the embedded PNG.
class EmbeddedImageLogo : public juce::Component
{
public:
    EmbeddedImageLogo();
    ~EmbeddedImageLogo() override;

    void paint (juce::Graphics& g) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedImageLogo)
};
