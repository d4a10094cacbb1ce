/*
 * Stress test of the processor under the kind of concurrent use a host makes. One thread renders
 * blocks of random size with random notes through processBlock. Meanwhile the test thread saves
 * and restores state, steps through presets, moves random parameters, plays keyboard notes and
 * reads the scope. It passes if every rendered sample and the sum over the scope reads stay
 * finite.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

// What a host does at once: its audio thread renders while its message thread
// saves and restores state, steps presets, moves parameters and paints the scope.
TEST (Concurrency, RenderingWhileTheHostUsesTheInstance)
{
    auto processor = std::make_unique<TalvexAudioProcessor>();
    constexpr int maxBlock = 256;
    processor->prepareToPlay (48000.0, maxBlock);

    auto& presets = processor->presetManager;
    // A folder under the home directory, removed again at the end of the test.
    presets.setPresetFolder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                 .getChildFile ("talvex-stress-presets"));
    // Each preset gets a different random depth, so stepping between them changes a parameter.
    for (auto name : { "Alpha", "Beta", "Gamma" })
    {
        processor->apvts.getParameter ("depth")->setValueNotifyingHost (juce::Random::getSystemRandom().nextFloat());
        ASSERT_TRUE (presets.savePresetWithName (name));
    }

    // These atomics are the only state the two threads share apart from the processor itself.
    std::atomic<bool> stop { false };
    std::atomic<bool> finite { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        // The fixed seed repeats the event sequence from run to run, although the thread
        // interleaving still differs.
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            midi.clear();
            for (int e = random.nextInt (4); --e >= 0;)
            {
                const int key = random.nextInt (128);
                // Velocity runs from 1 to 127, so no note-on carries velocity 0.
                midi.addEvent (random.nextBool() ? juce::MidiMessage::noteOn (1, key, (juce::uint8) (1 + random.nextInt (127)))
                                                 : juce::MidiMessage::noteOff (1, key),
                               0);
            }
            const int n = 1 + random.nextInt (maxBlock);
            // Wraps the buffer's own channel pointers with n samples, so rendering a block
            // allocates nothing.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
            processor->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (block.getSample (ch, i)))
                        finite = false;
            ++blocks;
        }
    });

    juce::Random random (11);
    const auto& params = processor->getParameters();
    float scopeSum = 0.0f;
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock state;
        // The state is saved before the parameter change, so each restore on rounds 0, 3, 6 and so
        // on undoes that change.
        processor->getStateInformation (state);
        auto* param = params[random.nextInt (params.size())];
        param->setValueNotifyingHost (random.nextFloat());
        if (round % 3 == 0)
            processor->setStateInformation (state.getData(), (int) state.getSize());
        if (round % 5 == 0)
            presets.loadNextPreset();
        if (round % 7 == 0)
            presets.loadPreviousPreset();
        processor->keyboardState.noteOn (1, 40 + random.nextInt (40), 0.8f);
        if (round % 2 == 0)
            processor->keyboardState.allNotesOff (1);

        const int newest = processor->scope.writePosition();
        for (int k = 0; k < 256; ++k)
        {
            // Reads the 256 samples that end just before newest. Adding 1024 before masking keeps
            // the index non-negative: newest 10 and k 0 give 778.
            const int index = (newest - 256 + k + 1024) & 1023;
            scopeSum += std::abs (processor->scope.left (index))
                      + std::abs (processor->scope.right (index));
        }
        std::this_thread::yield();
    }

    // Waits for at least 50 blocks, so the audio thread has really run even when the test loop
    // finishes first.
    while (blocks.load() < 50)
        std::this_thread::yield();
    // The stop flag is set and the thread joined before finite is read, so no block is still
    // running when the result is checked.
    stop = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    EXPECT_TRUE (std::isfinite (scopeSum));
    presets.presetFolder.deleteRecursively();
}
