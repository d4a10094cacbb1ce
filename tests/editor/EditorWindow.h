#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"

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

    // One frame as the 60 Hz timer asks for it.
    void paintFrame()
    {
        editor->repaint();
        juce::Graphics g (frame);
        window.paintEntireComponent (g, true);
    }

    std::unique_ptr<TalvexAudioProcessor> processor = std::make_unique<TalvexAudioProcessor>();
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image frame;
};
