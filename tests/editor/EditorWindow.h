#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"

#include <cmath>
#include <memory>

// The editor of a prepared processor, held in a parent as the plug-in's window
// holds it: painting the parent paints the editor through its frame cache.
struct EditorWindow
{
    EditorWindow()
    {
        processor->prepareToPlay (48000.0, 512);
        editor.reset (processor->createEditorIfNeeded());
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        frame = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    }

    ~EditorWindow() { window.removeChildComponent (editor.get()); }

    // One frame as the 60 Hz timer asks for it; a window scaled for a
    // high-density display paints at its own scale.
    void paintFrame (float scale = 1.0f)
    {
        editor->repaint();
        if (frame.getWidth() != (int) std::ceil ((float) editor->getWidth() * scale))
            frame = juce::Image (juce::Image::ARGB, (int) std::ceil ((float) editor->getWidth() * scale),
                                 (int) std::ceil ((float) editor->getHeight() * scale), true);
        juce::Graphics g (frame);
        if (scale != 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));
        window.paintEntireComponent (g, true);
    }

    std::unique_ptr<TalvexAudioProcessor> processor = std::make_unique<TalvexAudioProcessor>();
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image frame;
};
