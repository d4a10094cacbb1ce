#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"
#include "tests/core/TalvexAudioProcessorTestAccess.h"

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

    // What the audio thread writes into the scope rings between two frames while a
    // 220 Hz note plays; with swell its loudness rises and falls once a second, so
    // the glow changes too.
    void playFrameOfSound (bool swell)
    {
        constexpr int samplesPerFrame = 800;
        float left[samplesPerFrame], right[samplesPerFrame];

        for (int i = 0; i < samplesPerFrame; ++i, ++playedSamples)
        {
            const double t = static_cast<double> (playedSamples) / 48000.0;
            const double level = swell ? 0.45 + 0.3 * std::sin (juce::MathConstants<double>::twoPi * t) : 0.45;
            left[i] = static_cast<float> (level * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
            right[i] = 0.9f * left[i];
        }

        float* channels[] = { left, right };
        TalvexAudioProcessorTestAccess::writeScope (*processor, juce::dsp::AudioBlock<float> (channels, 2, samplesPerFrame));
    }

    std::unique_ptr<TalvexAudioProcessor> processor = std::make_unique<TalvexAudioProcessor>();
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image frame;
    juce::int64 playedSamples = 0;
};
