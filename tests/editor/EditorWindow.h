#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/TalvexAudioProcessorEditor.h"
#include "editor/XyExplorer.h"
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
        window.setVisible (true);
        window.setCachedComponentImage (windowArea = new WindowArea (window));
        frame = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    }

    ~EditorWindow() { window.removeChildComponent (editor.get()); }

    // One frame with the whole window painted, as JUCE paints it when asked to
    // repaint everything; a window scaled for a high-density display paints at its
    // own scale.
    void paintFrame (float scale = 1.0f)
    {
        tick();
        editor->repaint();
        juce::Graphics g (frameAt (scale));
        if (scale != 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));
        window.paintEntireComponent (g, true);
        windowArea->dirty.clear();
    }

    // One tick of the editor's timer, which runs the pad's frame too.
    void tick()
    {
        dynamic_cast<TalvexAudioProcessorEditor&> (*editor).timerCallback();
    }

    // One frame as the window shows it: the timers tick, then the window paints
    // what they asked it to repaint, and only that, as its peer does; at a scale,
    // the physical pixels that cover it. Returns the pixels painted.
    int showFrame (float scale = 1.0f)
    {
        tick();
        juce::RectangleList<int> physical;

        for (const auto& r : windowArea->dirty)
            physical.add ((r.toFloat() * scale).getSmallestIntegerContainer());

        windowArea->dirty.clear();
        physical.clipTo (frameAt (scale).getBounds());

        if (physical.isEmpty())
            return 0;

        juce::LowLevelGraphicsSoftwareRenderer context (frame, {}, physical);
        juce::Graphics g (context);
        if (scale != 1.0f)
            g.addTransform (juce::AffineTransform::scale (scale));
        window.paintEntireComponent (g, true);

        int pixels = 0;
        for (const auto& r : physical)
            pixels += r.getWidth() * r.getHeight();
        return pixels;
    }

    XyExplorer& pad()
    {
        for (auto* child : editor->getChildren())
            if (auto* p = dynamic_cast<XyExplorer*> (child))
                return *p;
        jassertfalse;
        return *static_cast<XyExplorer*> (nullptr);
    }

    juce::Image& frameAt (float scale)
    {
        const int w = (int) std::ceil ((float) editor->getWidth() * scale);
        if (frame.getWidth() != w)
            frame = juce::Image (juce::Image::ARGB, w, (int) std::ceil ((float) editor->getHeight() * scale), true);
        return frame;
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

    // What the audio thread renders between two frames while the instrument holds a
    // note: its own output fills the scope rings.
    void playFrameOfHeldNote()
    {
        juce::MidiBuffer midi;
        if (! noteHeld)
            midi.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100), 0);
        noteHeld = true;

        for (int done = 0; done < 800; done += 400)
        {
            juce::AudioBuffer<float> block (2, 400);
            processor->processBlock (block, midi);
            midi.clear();
        }
    }

    // Where the window would repaint, collected as its peer collects it; painting
    // the window paints its one child, the editor.
    struct WindowArea : juce::CachedComponentImage
    {
        explicit WindowArea (juce::Component& w) : owner (w) {}

        void paint (juce::Graphics& g) override
        {
            for (auto* child : owner.getChildren())
            {
                juce::Graphics::ScopedSaveState state (g);
                if (g.reduceClipRegion (child->getBounds()))
                {
                    g.setOrigin (child->getPosition());
                    child->paintEntireComponent (g, false);
                }
            }
        }

        bool invalidateAll() override { dirty.add (owner.getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { dirty.add (area); return true; }
        void releaseResources() override {}

        juce::Component& owner;
        juce::RectangleList<int> dirty;
    };

    std::unique_ptr<TalvexAudioProcessor> processor = std::make_unique<TalvexAudioProcessor>();
    juce::Component window;
    WindowArea* windowArea = nullptr; // owned by the window as its cached image
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Image frame;
    juce::int64 playedSamples = 0;
    bool noteHeld = false;
};
