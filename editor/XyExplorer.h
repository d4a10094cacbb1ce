#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ScopeRing.h"
#include "editor/ParameterLink.h"

#include <array>
#include <memory>

// Square pad that sets "depth" (x) and "girth" (y) and draws the output scope behind its puck.
class XyExplorer : public juce::Component,
                   private juce::Timer
{
public:
    explicit XyExplorer (const ScopeRing& scope);
    ~XyExplorer() override;

    void setParameters (juce::RangedAudioParameter& x, juce::RangedAudioParameter& y);

    // Lets go of the parameters and stops the timer, for a processor that is going
    // away; the pad must then no longer be painted, as it reads the processor's scope.
    void detach();

    // A press, the drag that follows and the release are one gesture per parameter.
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Positions 0..1; y grows upwards.
    float getXValue() const noexcept { return xValue; }
    float getYValue() const noexcept { return yValue; }

    // Inside a drag, part of its gesture; outside one, a complete gesture.
    void setPositionFromMouse (juce::Point<float> position);

    // How far the puck reaches from its centre: its glow at full brightness. Its
    // centre keeps this far inside the pad's face, so the puck is whole at the corners.
    static constexpr float puckReach = 20.0f;

    // One frame: host changes of depth and girth reach the puck, one scope step is
    // taken (read the rings, smooth the level), and the pad repaints only when its
    // picture changed, which it returns. The pad's own timer runs it 60 times a
    // second until an owner takes over with followOwnersFrames.
    bool advanceFrame();
    void timerCallback() override { advanceFrame(); }
    void followOwnersFrames() { stopTimer(); }

    // The scope step; paint draws what the last one left.
    void advanceScope();
    void paintPad (juce::Graphics& g) const;

    // paintPad's two layers: the opaque face, which only the size changes, and the
    // scope, guides, labels and puck over it.
    void paintPadFace (juce::Graphics& g) const;
    void paintPadOverFace (juce::Graphics& g) const;

    // Where paintPad covers every pixel with opaque colour, whatever lay beneath;
    // in the pad's own coordinates.
    juce::Rectangle<int> getOpaqueArea() const noexcept { return picture.size.reduced (10); }

    // Everything the pad's pixels depend on.
    struct Picture
    {
        juce::Rectangle<int> size;
        std::array<float, 256> trace {}; // samples as drawn, limited to -1..1
        float brightness = 0.0f;
        float x = 0.0f, y = 0.0f;

        bool operator== (const Picture& other) const noexcept;
        bool operator!= (const Picture& other) const noexcept { return ! operator== (other); }
    };

    const Picture& getPicture() const noexcept { return picture; }

    // Smoothed peak of the scope trace.
    float scopeLevel = 0.0f;

    // The level the editor backdrop's glow shows: scopeLevel, followed once it has
    // moved by 0.03 (about two steps of the glow's alpha), so that the flutter of a
    // held note repaints nothing but the pad.
    float glowLevel = 0.0f;

private:
    void setPosition (float x, float y);
    void endDrag();

    // Where the puck's centre travels, and the mouse maps onto the two values.
    static juce::Rectangle<float> puckTravel (juce::Rectangle<int> size) noexcept;

    const ScopeRing& scope;
    std::unique_ptr<ParameterLink> xAttachment;
    std::unique_ptr<ParameterLink> yAttachment;
    float xValue = 0.2f;
    float yValue = 0.0f;
    bool dragging = false;
    Picture picture;

    // The dashed cross, kept for a pad of guidesSize.
    mutable juce::Path guides[2];
    mutable juce::Rectangle<int> guidesSize { -1, -1, 0, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XyExplorer)
};
