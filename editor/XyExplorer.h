#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class TalvexAudioProcessor;

// Square pad that sets "depth" (x) and "girth" (y) and draws the output scope behind its puck.
class XyExplorer : public juce::Component,
                   private juce::Timer
{
public:
    explicit XyExplorer (TalvexAudioProcessor& processor);
    ~XyExplorer() override;

    void setParameters (juce::RangedAudioParameter& x, juce::RangedAudioParameter& y);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Positions 0..1; y grows upwards.
    float getXValue() const noexcept { return xValue; }
    float getYValue() const noexcept { return yValue; }

    void setPositionFromMouse (juce::Point<float> position);

    // Smoothed peak of the scope trace; the editor backdrop reads it for its glow.
    float scopeLevel = 0.0f;

private:
    void timerCallback() override;

    TalvexAudioProcessor& processorRef;
    std::unique_ptr<juce::ParameterAttachment> xAttachment;
    std::unique_ptr<juce::ParameterAttachment> yAttachment;
    float xValue = 0.2f;
    float yValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XyExplorer)
};
