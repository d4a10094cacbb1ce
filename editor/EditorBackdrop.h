#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BackgroundCache.h"
#include "editor/EditorLayout.h"

// What the editor draws behind its controls, in two layers: the base, which only
// depth and the window's size change, and the glow and panels over it, which girth
// and the scope's level change too.
class EditorBackdrop
{
public:
    EditorBackdrop (const BackgroundCache& cache, const EditorLayout& layout, juce::AudioProcessorValueTreeState& state);
    ~EditorBackdrop();

    float depth() const noexcept;
    float girth() const noexcept;

    void paintBase (juce::Graphics& g) const;
    void paintOverBase (juce::Graphics& g, float scopeLevel) const;

    // The only way the scope level reaches the backdrop.
    static juce::Colour glowColour (float scopeLevel);

    // The pixels the glow can reach at the given girth.
    juce::Rectangle<int> glowBounds (float girthLevel) const;

private:
    // The glow's ellipse around the pad's centre; girth widens it.
    struct Glow
    {
        juce::Point<float> centre;
        float radius = 0.0f;

        juce::Rectangle<float> ellipse() const noexcept;
    };

    Glow glowAt (float girthLevel) const noexcept;

    const BackgroundCache& cache;
    const EditorLayout& layout;
    const std::atomic<float>* depthValue = nullptr;
    const std::atomic<float>* girthValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EditorBackdrop)
};
