#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's wordmark at the bottom panel's right end, with a sawtooth band over
// its tail.
class OrvantaBrandLogo : public juce::Component
{
public:
    OrvantaBrandLogo();
    ~OrvantaBrandLogo() override;

    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<float> fittedArea;
    juce::Font fittedFont { 6.0f };
    float fittedGap = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (OrvantaBrandLogo)
};
