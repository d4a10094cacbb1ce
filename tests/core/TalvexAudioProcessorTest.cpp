/*
 * Tests the Talvex processor as a host drives it: its fixed answers, its bus layouts, preparation
 * at four times the host rate, MIDI and queued key handling, gain and high-pass smoothing, the
 * scope rings, bypass, panic controllers and unusable rates. The helpers in the anonymous
 * namespaces render blocks from a buffer pre-filled with 0.25. They start notes with fixed
 * oscillator phases so that two instances play alike, and they compare renders either exactly or
 * within 2 % of the peak. Each test builds its own processor with makeProcessor and sets
 * parameters before or after prepareToPlay, depending on whether it wants a starting value or a
 * change. It then drives processBlock and reads internal state through ProcessorAccess and
 * EngineAccess.
 */
#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"
#include "AudioMeasures.h"
#include "engine/ScaffoldEngineTestAccess.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Takes the MIDI buffer by value, so callers can pass a temporary such as noteOnAt (...) and
// processBlock may change it freely.
juce::AudioBuffer<float> processBlock (TalvexAudioProcessor& p, int numSamples, juce::MidiBuffer midi = {})
{
    // A numSamples of 0 gives an empty buffer: events in the MIDI buffer are still delivered, but
    // no samples are rendered (startNote relies on this).
    juce::AudioBuffer<float> buffer (2, numSamples);
    // Whatever the host leaves in the buffer must not leak into the output.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.25f);
    // The buffer is returned by value, so each call's output stays valid after later blocks are
    // processed.
    p.processBlock (buffer, midi);
    return buffer;
}

// The note-on uses MIDI channel 1, and position is the sample offset within the block at which the
// event takes effect.
juce::MidiBuffer noteOnAt (int key, int position, juce::uint8 velocity = 100)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, key, velocity), position);
    return midi;
}

std::vector<int> heldKeys (TalvexAudioProcessor& p)
{
    auto& engine = ProcessorAccess::engine (p);
    // Copies noteCount entries of the engine's note stack in stack order. Some tests compare that
    // order directly, while others sort it first.
    return std::vector<int> (EngineAccess::noteStack (engine), EngineAccess::noteStack (engine) + EngineAccess::noteCount (engine));
}

// A fresh note starts its oscillators at random phases. Starting the note in
// an empty block and then fixing the phases makes two instances play alike.
void startNote (TalvexAudioProcessor& p, int key)
{
    // In a zero-sample block the note starts but no sample is produced, so the phases set below
    // are in place before the note's first sample. Partial i gets phase 0.04 × i; for example,
    // partial 5 starts at 0.2.
    processBlock (p, 0, noteOnAt (key, 0));
    auto& engine = ProcessorAccess::engine (p);
    for (int i = 0; i < ScaffoldEngine::numPartials; ++i)
        EngineAccess::oscillators (engine)[i].setPhase (0.04 * i);
}

// The first 20 ms of a note on key 45 at 48 kHz, left channel.
std::vector<float> noteStart (TalvexAudioProcessor& p)
{
    // Key 45 is started through startNote, so the phases are fixed and two instances that call
    // this give comparable output.
    startNote (p, 45);
    std::vector<float> out;
    for (int b = 0; b < 2; ++b)
    {
        // Two blocks of 480 samples at 48 kHz are 960 samples, which is the 20 ms the description
        // above states.
        const auto block = processBlock (p, 480);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 480);
    }
    return out;
}

// Two renders that a listener could not tell apart: within 2 % of the peak.
void expectSoundAlike (const std::vector<float>& expected, const std::vector<float>& got)
{
    // The peak is taken from expected only, and the difference is the largest absolute gap at any
    // sample. With a peak of 0.5, for example, every sample of got must lie within 0.01 of
    // expected. got must be at least as long as expected.
    float peak = 0.0f, difference = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        peak = juce::jmax (peak, std::abs (expected[i]));
        difference = juce::jmax (difference, std::abs (expected[i] - got[i]));
    }
    // Requiring some sound keeps two silent renders from passing as alike.
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (difference, 0.02f * peak);
}

// One output sample of a copy of the filter for silent input: 0 exactly when
// the filter's state is clear.
// Consecutive 512-sample blocks, joined.
juce::AudioBuffer<float> renderBlocks (TalvexAudioProcessor& p, int numBlocks)
{
    // The block size is always 512, whatever block size the processor was prepared for, so a
    // processor prepared at 256 gets oversized blocks here.
    juce::AudioBuffer<float> out (2, numBlocks * 512);
    for (int b = 0; b < numBlocks; ++b)
    {
        // Each block goes through the helper above, so it starts from the 0.25 fill and the
        // processor must overwrite it.
        auto block = processBlock (p, 512);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * 512, block, ch, 0, 512);
    }
    return out;
}

float probe (const juce::dsp::StateVariableTPTFilter<float>& filter)
{
    // The processor's own filter is copied, so probing never advances its state or changes later
    // output. Channel 0 of the copy receives one zero sample.
    auto copy = filter;
    return copy.processSample (0, 0.0f);
}
} // namespace

TEST (TalvexAudioProcessor, FixedAnswers)
{
    auto p = makeProcessor();
    EXPECT_EQ (p->getName(), juce::String ("Talvex"));
    // The tail is reported as 10 seconds.
    EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    // There is a single program, so selecting program 3 and renaming program 0 must both leave
    // things unchanged. Any index, valid or not, yields an empty name.
    p->setCurrentProgram (3);
    p->changeProgramName (0, "Renamed");
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), juce::String());
    EXPECT_EQ (p->getProgramName (5), juce::String());
    EXPECT_EQ (p->getLatencySamples(), 0);
    EXPECT_FALSE (p->supportsDoublePrecisionProcessing());

    // The processor has no input bus and one output bus, named "Output", enabled and stereo.
    EXPECT_EQ (p->getBusCount (true), 0);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p->getBus (false, 0)->isEnabled());

    // The parameter count is pinned at 23, so adding or removing a parameter must update this
    // line.
    EXPECT_EQ (p->getParameters().size(), 23);
    EXPECT_EQ (p->presetManager.currentPresetName, juce::String ("Init"));
    EXPECT_EQ (p->apvts.state.getType().toString(), juce::String ("PARAMETERS"));
    // Before any audio the scope's write position is 0 and every entry of both rings reads 0.
    EXPECT_EQ (p->scope.writePosition(), 0);
    for (int i = 0; i < ScopeRing::size; ++i)
    {
        ASSERT_EQ (p->scope.left (i), 0.0f);
        ASSERT_EQ (p->scope.right (i), 0.0f);
    }

    // The editor is created and destroyed without ever being shown; the check is only that
    // createEditor returns an object.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
    EXPECT_NE (editor, nullptr);
    editor.reset();

    // A host that sends a block before preparing gets silence.
    const auto out = processBlock (*p, 128, noteOnAt (60, 0));
    // No prepareToPlay has run, so the 0.25 fill and the note-on must both give way to exact
    // silence, and the scope must not advance.
    EXPECT_EQ (out.getMagnitude (0, 128), 0.0f);
    EXPECT_EQ (p->scope.writePosition(), 0);
}

TEST (TalvexAudioProcessor, OnlyOneStereoOutputIsAccepted)
{
    struct LayoutCase
    {
        const char* name;
        juce::AudioChannelSet output;
        bool accepted;
    };
    // Only stereo is accepted. Mono, 5.1 and a disabled bus are each refused.
    const LayoutCase cases[] = {
        { "stereo", juce::AudioChannelSet::stereo(), true },
        { "mono", juce::AudioChannelSet::mono(), false },
        { "5.1", juce::AudioChannelSet::create5point1(), false },
        { "disabled", juce::AudioChannelSet::disabled(), false },
    };

    auto p = makeProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.output);
        // Both the check and the set must agree with the case's expected answer. A refused layout
        // must leave the bus stereo, as the next line checks.
        EXPECT_EQ (p->checkBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (p->setBusesLayout (layout), c.accepted);
        EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    }

    // A layout with no output bus at all is also refused.
    juce::AudioProcessor::BusesLayout noOutput;
    EXPECT_FALSE (p->checkBusesLayoutSupported (noOutput));
}

TEST (TalvexAudioProcessor, PrepareRunsEverythingAtFourTimesTheRate)
{
    struct RateCase
    {
        double hostRate;
        double oversampledRate;
        int rampSteps;
    };
    // rampSteps is 0.02 s at the oversampled rate: 0.02 × 192000 = 3840, 0.02 × 176400 = 3528, and
    // 0.02 × 384000 = 7680.
    const RateCase cases[] = { { 48000.0, 192000.0, 3840 }, { 44100.0, 176400.0, 3528 }, { 96000.0, 384000.0, 7680 } };

    // One instance, prepared again for each rate, with a release in between.
    auto p = makeProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostRate);
        // The same instance is prepared for each rate in turn. From the second case on, it has
        // already played a note and been released.
        p->prepareToPlay (c.hostRate, 512);
        EXPECT_DOUBLE_EQ (ProcessorAccess::oversampledSampleRate (*p), c.oversampledRate);
        EXPECT_DOUBLE_EQ (EngineAccess::sampleRate (ProcessorAccess::engine (*p)), c.oversampledRate);

        auto& smoother = ProcessorAccess::hpCutoffSmoothed (*p);
        // After prepareToPlay, the smoother sits at the parameter's default with no ramp pending.
        EXPECT_FLOAT_EQ (smoother.getCurrentValue(), parameterDefault (Param::hpCutoff));
        EXPECT_FLOAT_EQ (smoother.getTargetValue(), parameterDefault (Param::hpCutoff));
        EXPECT_FALSE (smoother.isSmoothing());

        // The ramp length shows as the number of steps a new target takes.
        auto ramp = smoother;
        ramp.setTargetValue (1000.0f);
        // After rampSteps − 1 steps the smoother is still moving, and one more step lands exactly
        // on 1000. This shows that the ramp lasts exactly rampSteps samples.
        ramp.skip (c.rampSteps - 1);
        EXPECT_TRUE (ramp.isSmoothing());
        ramp.skip (1);
        EXPECT_FALSE (ramp.isSmoothing());
        EXPECT_FLOAT_EQ (ramp.getCurrentValue(), 1000.0f);

        // Prepare leaves both high-pass filters with clear state.
        EXPECT_FLOAT_EQ (probe (ProcessorAccess::hpFilterLeft (*p)), 0.0f);
        EXPECT_FLOAT_EQ (probe (ProcessorAccess::hpFilterRight (*p)), 0.0f);

        // A note is played before the release, so that the next prepareToPlay has to clear state a
        // note left behind.
        processBlock (*p, 512, noteOnAt (60, 0));
        p->releaseResources();
    }
}

TEST (TalvexAudioProcessor, PrepareStartsTheEngineAtTheParameters)
{
    struct InversionCase
    {
        float inversion;
        float tilt;
        float cutoff;
    };
    // The first case sets no parameters, so it checks that the defaults are inversion 0, tilt 0
    // and cutoff 20000.
    for (const auto& c : { InversionCase { 0.0f, 0.0f, 20000.0f }, InversionCase { 3.0f, -0.5f, 300.0f },
                           InversionCase { 5.0f, 1.0f, 5000.0f } })
    {
        SCOPED_TRACE (c.inversion);
        auto p = makeProcessor();
        if (c.inversion != 0.0f)
        {
            setParameter (*p, "inversion", c.inversion);
            setParameter (*p, "tilt", c.tilt);
            setParameter (*p, "cutoff", c.cutoff);
        }
        // The parameters are set before prepareToPlay, so prepare must start the engine's
        // smoothers at them rather than ramping toward them.
        p->prepareToPlay (48000.0, 256);
        auto& engine = ProcessorAccess::engine (*p);
        EXPECT_FLOAT_EQ (EngineAccess::inversionSmoothed (engine).getCurrentValue(), c.inversion);
        EXPECT_FLOAT_EQ (EngineAccess::tiltSmoothed (engine).getCurrentValue(), c.tilt);
        // The tolerance is relative: at a cutoff of 300 the value may be off by up to 0.03. The
        // cutoff must also have no ramp pending.
        EXPECT_NEAR (EngineAccess::cutoffSmoothed (engine).getCurrentValue(), c.cutoff, c.cutoff * 1e-4f);
        EXPECT_FALSE (EngineAccess::cutoffSmoothed (engine).isSmoothing());
    }
}

// The first note after a prepare (project load, a change of rate or block
// size) sounds as the next one does: no sweep of the cutoff down from 20 kHz,
// no tilt or inversion ramping in from 0.
TEST (TalvexAudioProcessor, FirstNoteAfterPrepareSoundsLikeTheNext)
{
    auto p = makeProcessor();
    setParameter (*p, "cutoff", 300.0f);
    setParameter (*p, "tilt", -0.5f);
    setParameter (*p, "inversion", 3.0f);
    // Short attack and release settings mean the note reaches its level quickly and its release
    // ends well within the one-second rest that play allows.
    setParameter (*p, "attack", 0.002f);
    setParameter (*p, "release", 0.01f);
    p->prepareToPlay (48000.0, 480);

    // Each run plays the first 20 ms of key 45, releases it, and then rests for 100 blocks of 480
    // samples, which is one second.
    const auto play = [&p]
    {
        const auto out = noteStart (*p);
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, 45), 0);
        processBlock (*p, 480, off);
        for (int b = 0; b < 100; ++b) // a second: back at rest
            processBlock (*p, 480);
        return out;
    };
    const auto first = play();
    const auto second = play();
    // The second note, played after the voice has already been through a whole note and a rest,
    // serves as the reference for the first.
    expectSoundAlike (second, first);
}

// A cutoff changed between notes (a preset, an automation jump) is reached at
// rest: the next note sounds as it does in an instance prepared at that cutoff.
TEST (TalvexAudioProcessor, CutoffChangedAtRestIsReachedBeforeTheNextNote)
{
    // Both instances get res 3.0 and the same preparation, so they differ only in their cutoff
    // history.
    const auto prepared = [] (float cutoff)
    {
        auto p = makeProcessor();
        setParameter (*p, "cutoff", cutoff);
        setParameter (*p, "res", 3.0f);
        p->prepareToPlay (48000.0, 480);
        return p;
    };

    auto atOnce = prepared (300.0f);
    auto changed = prepared (8000.0f);
    // One block is played at 8000, so the cutoff's current value is 8000 when the change to 300
    // arrives.
    processBlock (*changed, 480);
    setParameter (*changed, "cutoff", 300.0f);
    for (int b = 0; b < 3; ++b) // 30 ms at rest, past the cutoff's 10 ms ramp
        processBlock (*changed, 480);
    // Each call to noteStart runs on its own instance, so the order in which the two arguments are
    // evaluated does not matter.
    expectSoundAlike (noteStart (*atOnce), noteStart (*changed));
}

TEST (TalvexAudioProcessor, ZeroSampleBlockStillAppliesSettersAndNotes)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    // Two parameter changes and a key queued on keyboardState are all pending when the empty block
    // arrives.
    setParameter (*p, "depth", 0.7f);
    setParameter (*p, "harmonyQuantize", 1.0f);
    p->keyboardState.noteOn (1, 64, 0.5f); // queued from another thread, e.g. an on-screen keyboard

    // The empty block also carries a MIDI note-on for key 60, so both routes for notes are
    // exercised in a block with no samples.
    processBlock (*p, 0, noteOnAt (60, 0));

    auto& engine = ProcessorAccess::engine (*p);
    EXPECT_FLOAT_EQ (EngineAccess::depth (engine), 0.7f);
    EXPECT_TRUE (EngineAccess::harmonyQuantize (engine));
    auto held = heldKeys (*p);
    std::sort (held.begin(), held.end());
    // The held keys are sorted first, because the test does not fix the order in which the queued
    // key and the buffer's key are merged.
    EXPECT_EQ (held, (std::vector<int> { 60, 64 }));
    EXPECT_TRUE (EngineAccess::ampEnvelope (engine).isActive());
    // The key from the MIDI buffer must also show up in keyboardState.
    EXPECT_TRUE (p->keyboardState.isNoteOn (1, 60));
    // The scope's write position does not move, because no samples were produced.
    EXPECT_EQ (p->scope.writePosition(), 0);
}

TEST (TalvexAudioProcessor, NoteEventsReachTheVoiceInBufferOrder)
{
    struct Event
    {
        juce::MidiMessage message;
        int position;
    };
    struct NoteCase
    {
        const char* name;
        std::vector<Event> events;
        std::vector<int> held;
        bool sounding;
    };
    const auto on = [] (int key, int velocity = 100) { return juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity); };
    const auto off = [] (int key) { return juce::MidiMessage::noteOff (1, key); };
    // A system-exclusive payload, added below as one more message that must not reach the voice as
    // a note.
    const juce::uint8 sysex[] = { 0x7d, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

    // held is the note stack after the 512-sample block, and sounding is whether the amplitude
    // envelope is still active. A released note is still sounding, because its release continues
    // past the end of the block.
    const NoteCase cases[] = {
        { "note-on", { { on (60), 0 } }, { 60 }, true },
        { "note-off later in the block: releasing", { { on (60), 0 }, { off (60), 511 } }, {}, true },
        { "velocity 0 is a note-off", { { on (60), 0 }, { on (60, 0), 10 } }, {}, true },
        { "legato keys", { { on (60), 0 }, { on (64), 100 }, { off (60), 200 } }, { 64 }, true },
        { "off before on", { { off (60), 0 }, { on (60), 300 } }, { 60 }, true },
        // Released at the sample it starts, from level 0: nothing sounds.
        { "on and off at one sample", { { on (60), 100 }, { off (60), 100 } }, {}, false },
        { "off and on at one sample", { { off (60), 100 }, { on (60), 100 } }, { 60 }, true },
        { "any channel", { { juce::MidiMessage::noteOn (16, 61, (juce::uint8) 90), 5 } }, { 61 }, true },
        { "other messages",
          { { juce::MidiMessage::controllerEvent (1, 64, 127), 0 },
            { juce::MidiMessage::pitchWheel (1, 9000), 1 },
            { juce::MidiMessage::aftertouchChange (1, 60, 100), 2 },
            { juce::MidiMessage::channelPressureChange (1, 80), 3 },
            { juce::MidiMessage::programChange (1, 5), 4 },
            { juce::MidiMessage::allNotesOff (1), 5 },
            { juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 6 } },
          {},
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        for (const auto& e : c.events)
            midi.addEvent (e.message, e.position);

        const auto out = processBlock (*p, 512, midi);

        EXPECT_EQ (heldKeys (*p), c.held);
        EXPECT_EQ (EngineAccess::ampEnvelope (ProcessorAccess::engine (*p)).isActive(), c.sounding);
        // The cases where nothing sounds must give exact zeros across the whole block, despite the
        // 0.25 the helper writes first.
        if (! c.sounding)
        {
            EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
        }
    }

    // The velocity reaches the engine as 0..1.
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    // The note-on arrives at sample 40 of a 64-sample block. Velocity 100 reaches the engine as
    // 100 / 127, about 0.787.
    processBlock (*p, 64, noteOnAt (60, 40, 100));
    EXPECT_FLOAT_EQ (EngineAccess::velocitySmoothed (ProcessorAccess::engine (*p)).getTargetValue(), 100.0f / 127.0f);
}

// A note starts at its own sample, whatever the block size and the rate; after
// a rest long enough for the quiet path and after a short one.
TEST (TalvexAudioProcessor, NoteStartsAtItsOwnSample)
{
    for (const double rate : { 44100.0, 96000.0 })
        for (const int blockSize : { 32, 512, 4096 })
            for (const int offset : { 0, 1, blockSize / 2, blockSize - 1 })
                for (const int restBlocks : { 1, (int) (2.0 * rate) / blockSize })
                {
                    SCOPED_TRACE (::testing::Message() << rate << " Hz, block " << blockSize << ", offset " << offset
                                                       << ", rest " << restBlocks);
                    auto p = makeProcessor();
                    p->prepareToPlay (rate, blockSize);
                    for (int b = 0; b < restBlocks; ++b)
                        processBlock (*p, blockSize);

                    // The note's block and the next: its first sample enters the ladders as 0.
                    juce::AudioBuffer<float> out (2, 2 * blockSize);
                    // Two blocks are joined, so that a note at offset blockSize − 1 still has
                    // samples after its onset in which it can be found.
                    const auto first = processBlock (*p, blockSize, noteOnAt (57, offset));
                    const auto next = processBlock (*p, blockSize);
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        out.copyFrom (ch, 0, first, ch, 0, blockSize);
                        out.copyFrom (ch, blockSize, next, ch, 0, blockSize);
                    }
                    const int onset = firstSoundingSample (out);
                    ASSERT_GE (onset, 0);
                    // The onset may fall one sample either side of the note's offset.
                    EXPECT_LE (std::abs (onset - offset), 1) << "onset " << onset;
                }
}

// A note shorter than a block plays its attack, then its release.
TEST (TalvexAudioProcessor, NoteShorterThanABlockSoundsWithItsAttack)
{
    auto p = makeProcessor();
    setParameter (*p, "attack", 0.005f);
    setParameter (*p, "release", 0.05f);
    // The block size is prepared at 4096, so both the note-on at sample 1000 and the note-off at
    // sample 2000 fall within one block.
    p->prepareToPlay (48000.0, 4096);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 110), 1000);
    midi.addEvent (juce::MidiMessage::noteOff (1, 57), 2000);

    const auto out = processBlock (*p, 4096, midi);

    EXPECT_LE (std::abs (firstSoundingSample (out) - 1000), 1);
    // At 48 kHz, 240 samples are the first 5 ms after the note-on, which matches the attack time
    // set above.
    const float attack = out.getMagnitude (0, 1000, 240);    // the first 5 ms
    const float held = out.getMagnitude (0, 1500, 500);      // after the attack
    const float released = out.getMagnitude (0, 3800, 296);  // 36 ms into the release
    EXPECT_GT (held, 0.05f);
    EXPECT_LT (attack, held);
    // With a release of 0.05 s, the level late in the release must have dropped below half of the
    // held level, yet it must not yet be zero.
    EXPECT_LT (released, 0.5f * held);
    EXPECT_GT (released, 0.0f);
}

// Key events queued from another thread (an on-screen keyboard) carry no
// sample position: they all take effect at the block's first sample, even
// when queued milliseconds apart.
TEST (TalvexAudioProcessor, QueuedKeyEventsTakeEffectAtTheFirstSample)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    // One block is played first, so the queued events are not delivered in the processor's first
    // block.
    processBlock (*p, 512);

    p->keyboardState.noteOn (1, 60, 0.8f);
    // The note-off is queued 3 ms after the note-on. Both events are collected by the next block,
    // and both take effect at its first sample.
    juce::Thread::sleep (3);
    p->keyboardState.noteOff (1, 60, 0.0f);
    const auto out = processBlock (*p, 512);

    // Released at the sample it started, from level 0: silence.
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (heldKeys (*p).empty());
    EXPECT_FALSE (EngineAccess::ampEnvelope (ProcessorAccess::engine (*p)).isActive());
}

TEST (TalvexAudioProcessor, HarmonyQuantizeSwitchesAboveOneHalf)
{
    // A value of exactly 0.5 must leave the switch off, so the switch turns on only above one
    // half.
    for (const auto& [raw, on] : { std::pair { 0.0f, false }, std::pair { 0.5f, false }, std::pair { 1.0f, true } })
    {
        SCOPED_TRACE (raw);
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, 64);
        // The raw value itself: the switch's own parameter only ever stores 0 or 1.
        p->apvts.getRawParameterValue ("harmonyQuantize")->store (raw);
        processBlock (*p, 64);
        EXPECT_EQ (EngineAccess::harmonyQuantize (ProcessorAccess::engine (*p)), on);
    }
}

TEST (TalvexAudioProcessor, GainScalesTheOutputAndTheRings)
{
    // NaN and infinity are stored directly as raw values, bypassing the parameter's own range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct GainCase
    {
        const char* name;
        float gain;
        float factor; // against gain 1
    };
    // factor is the expected ratio to the output at gain 1. Non-finite gains must behave exactly
    // like the default, and the default must scale the output by its own value.
    const float byDefault = parameterDefault (Param::gain);
    const GainCase cases[] = {
        { "default", byDefault, byDefault },
        { "silent", 0.0f, 0.0f },
        { "not a number falls back to the default", nan, byDefault },
        { "infinite falls back to the default", inf, byDefault },
    };

    const auto play = [] (float gain)
    {
        auto p = makeProcessor();
        // The gain is stored before prepareToPlay, so the processor starts at it with no ramp, and
        // every sample can be compared exactly.
        p->apvts.getRawParameterValue ("gain")->store (gain);
        p->prepareToPlay (48000.0, 512);
        startNote (*p, 57);
        auto out = renderBlocks (*p, 4);
        std::vector<float> ring;
        for (int i = 0; i < ScopeRing::size; ++i)
            ring.push_back (p->scope.left (i));
        // Returns four blocks (2048 samples per channel) together with a copy of the whole left
        // scope ring.
        return std::pair { out, ring };
    };

    const auto [full, fullRing] = play (1.0f);
    ASSERT_GT (full.getMagnitude (0, 2048), 0.01f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto [out, ring] = play (c.gain);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2048; ++i)
                ASSERT_EQ (out.getSample (ch, i), c.factor * full.getSample (ch, i)) << ch << " " << i;
        for (int i = 0; i < ScopeRing::size; ++i)
            ASSERT_EQ (ring[(size_t) i], c.factor * fullRing[(size_t) i]) << i;
    }
}

TEST (TalvexAudioProcessor, HighPassCutoffThatIsNotANumberFallsBackToTheDefault)
{
    const auto play = [] (float hpCutoff)
    {
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, 512);
        // hpCutoff is stored after prepareToPlay in both runs, so the NaN run and the reference
        // take the same path apart from the stored value.
        p->apvts.getRawParameterValue ("hpCutoff")->store (hpCutoff);
        startNote (*p, 45);
        return renderBlocks (*p, 2);
    };

    const auto reference = play (parameterDefault (Param::hpCutoff));
    const auto guarded = play (std::numeric_limits<float>::quiet_NaN());
    ASSERT_GT (reference.getMagnitude (0, 1024), 0.001f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (guarded.getSample (ch, i), reference.getSample (ch, i)) << ch << " " << i;
}

TEST (TalvexAudioProcessor, ScopeRingsHoldTheLastOutputSamples)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    processBlock (*p, 500, noteOnAt (60, 0));
    processBlock (*p, 500);
    // Two blocks of 500 samples move the write position to 1000.
    EXPECT_EQ (p->scope.writePosition(), 1000);

    const auto last = processBlock (*p, 30);
    // Thirty more samples reach 1030, which wraps to 6, so the ring holds the 30 newest samples
    // across the wrap.
    EXPECT_EQ (p->scope.writePosition(), 6);
    ASSERT_GT (last.getMagnitude (0, 30), 0.0f);

    // Entries 1000..1023 and then 0..5 hold the 30 newest samples, oldest first.
    for (int i = 0; i < 30; ++i)
    {
        // For example, i = 24 gives (1000 + 24) % size, which is entry 0, and i = 29 gives entry
        // 5.
        const int entry = (1000 + i) % ScopeRing::size;
        EXPECT_EQ (p->scope.left (entry), last.getSample (0, i)) << i;
        EXPECT_EQ (p->scope.right (entry), last.getSample (1, i)) << i;
    }
}

TEST (TalvexAudioProcessor, HighPassFiltersClearWhenTheVoiceFallsSilent)
{
    auto p = makeProcessor();
    setParameter (*p, "release", 0.01f);
    p->prepareToPlay (48000.0, 512);
    auto& engine = ProcessorAccess::engine (*p);

    // Two 512-sample blocks of key 48 give the filters memory, and then the note-off arrives in a
    // 64-sample block.
    processBlock (*p, 512, noteOnAt (48, 0));
    processBlock (*p, 512);

    juce::MidiBuffer noteOff;
    noteOff.addEvent (juce::MidiMessage::noteOff (1, 48), 0);
    processBlock (*p, 64, noteOff);

    // Still in the release tail: the filters keep their memory.
    ASSERT_GT (engine.getCurrentAmplitude(), 0.0f);
    EXPECT_NE (probe (ProcessorAccess::hpFilterLeft (*p)), 0.0f);
    EXPECT_NE (probe (ProcessorAccess::hpFilterRight (*p)), 0.0f);

    int blocks = 0;
    // Blocks of 64 samples are processed until the amplitude reaches zero, with a limit of 100
    // blocks (6400 samples) so the loop always ends.
    while (engine.getCurrentAmplitude() != 0.0f && blocks++ < 100)
        processBlock (*p, 64);
    ASSERT_EQ (engine.getCurrentAmplitude(), 0.0f);
    // Once the voice is at rest, both filters must be exactly clear.
    EXPECT_EQ (probe (ProcessorAccess::hpFilterLeft (*p)), 0.0f);
    EXPECT_EQ (probe (ProcessorAccess::hpFilterRight (*p)), 0.0f);
}

TEST (TalvexAudioProcessor, LongerBlockThanPreparedIsRenderedInPieces)
{
    // Same notes, one instance fed an oversized block, one fed prepared-size blocks.
    auto big = makeProcessor();
    auto small = makeProcessor();
    // Both instances are prepared alike and start key 52 with the same fixed phases.
    big->prepareToPlay (48000.0, 256);
    small->prepareToPlay (48000.0, 256);

    startNote (*big, 52);
    startNote (*small, 52);
    // The block of 1000 samples exceeds the prepared size of 256, so the processor must render it
    // in pieces internally.
    const auto whole = processBlock (*big, 1000);
    juce::AudioBuffer<float> pieces (2, 1000);
    // The pieces are fed as 256, 256, 256 and 232 samples.
    for (int start = 0; start < 1000; start += 256)
    {
        const int n = juce::jmin (256, 1000 - start);
        const auto block = processBlock (*small, n);
        for (int ch = 0; ch < 2; ++ch)
            pieces.copyFrom (ch, start, block, ch, 0, n);
    }

    ASSERT_GT (whole.getMagnitude (0, 1000), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (whole.getSample (ch, i), pieces.getSample (ch, i)) << ch << " " << i;
    // The scope counts all 1000 samples of the oversized block. Since 1000 is below the ring's
    // size, there is no wrap.
    EXPECT_EQ (big->scope.writePosition(), 1000);
}

// The wave tables are shared by the process and built once, so the check runs
// in a process of its own: with the tables already built by an earlier test it
// would prove nothing.
TEST (TalvexAudioProcessor, PrepareBuildsWaveTablesBeforeAnyAudio)
{
    // With the threadsafe style, gtest runs the child by re-executing the test binary for this
    // test alone, so no earlier test can have built the tables in that process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            const bool builtAtStart = WavetableOscillator::tablesAreBuilt();
            TalvexAudioProcessor p;
            p.prepareToPlay (48000.0, 512);
            const bool builtByPrepare = WavetableOscillator::tablesAreBuilt();
            std::exit (! builtAtStart && builtByPrepare ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// With sustain 0 the amplitude reads 0 after the decay while the ladders
// still ring: the high-pass keeps its memory until the voice is at rest.
TEST (TalvexAudioProcessor, HighPassKeepsItsMemoryWhileAHeldNoteRingsAtZeroAmplitude)
{
    auto p = makeProcessor();
    // Sustain 0 with a 10 ms decay drives the amplitude to 0 early, while res 4 at cutoff 2000
    // keeps the ladders ringing, as the loop asserts.
    setParameter (*p, "sustain", 0.0f);
    setParameter (*p, "decay", 0.01f);
    setParameter (*p, "res", 4.0f);
    setParameter (*p, "cutoff", 2000.0f);
    p->prepareToPlay (44100.0, 512);
    auto& engine = ProcessorAccess::engine (*p);

    startNote (*p, 45);
    int zeroAmplitudeBlocks = 0;
    // Forty blocks of 512 samples at 44.1 kHz are about 464 ms, and more than 30 of them must have
    // zero amplitude while the output still sounds.
    for (int b = 0; b < 40; ++b)
    {
        const auto out = processBlock (*p, 512);
        if (engine.getCurrentAmplitude() != 0.0f)
            continue;
        ++zeroAmplitudeBlocks;
        ASSERT_GT (out.getMagnitude (0, 0, 512), 0.01f) << "the ladders ring";
        EXPECT_NE (probe (ProcessorAccess::hpFilterLeft (*p)), 0.0f) << "block " << b;
        EXPECT_NE (probe (ProcessorAccess::hpFilterRight (*p)), 0.0f) << "block " << b;
    }
    EXPECT_GT (zeroAmplitudeBlocks, 30);
}

// A gain change ramps across the next block from the last block's value;
// a gain that stands scales every sample alike (GainScalesTheOutputAndTheRings).
TEST (TalvexAudioProcessor, GainChangeRampsAcrossTheBlock)
{
    // In the second case a 1000-sample block is rendered over a prepared size of 256, so the gain
    // ramp must span the whole host block, not restart for each piece.
    const struct { int blockSize, preparedSize; } cases[] = { { 512, 512 }, { 1000, 256 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "block " << c.blockSize << " prepared " << c.preparedSize);
        const auto play = [&c] (bool change)
        {
            auto p = makeProcessor();
            p->apvts.getRawParameterValue ("gain")->store (1.0f);
            p->prepareToPlay (48000.0, c.preparedSize);
            startNote (*p, 57);
            std::vector<juce::AudioBuffer<float>> out;
            for (int b = 0; b < 4; ++b)
            {
                // The gain changes only before block 2. Block 1 must match the steady run exactly,
                // and block 3 must be scaled by exactly 0.25.
                if (change && b == 2)
                    p->apvts.getRawParameterValue ("gain")->store (0.25f);
                out.push_back (processBlock (*p, c.blockSize));
            }
            return out;
        };
        const auto steady = play (false);
        const auto changed = play (true);
        const int n = c.blockSize;
        ASSERT_GT (steady[2].getMagnitude (0, 0, n), 0.01f);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (changed[1].getSample (ch, i), steady[1].getSample (ch, i));
                // The gain falls linearly from 1 toward 0.25 across the block. For n = 512 and i =
                // 256, g = 1 − 0.75 × 0.5 = 0.625. It would reach 0.25 only at i = n, so the last
                // sample is still slightly above 0.25.
                const float g = 1.0f - 0.75f * (float) i / (float) n;
                ASSERT_NEAR (changed[2].getSample (ch, i), g * steady[2].getSample (ch, i), 1e-5f) << ch << " " << i;
                ASSERT_EQ (changed[3].getSample (ch, i), 0.25f * steady[3].getSample (ch, i));
            }
    }
}

// A change of "hpCutoff" glides the high-pass cutoff linearly over 0.02 s of
// oversampled samples, with a note sounding and with the voice long at rest.
TEST (TalvexAudioProcessor, HighPassCutoffGlidesOverTwentyMilliseconds)
{
    for (const bool sounding : { true, false })
    {
        SCOPED_TRACE (sounding ? "sounding" : "at rest");
        auto p = makeProcessor();
        // Set before prepareToPlay, so the filter starts at 40 Hz with no glide.
        setParameter (*p, "hpCutoff", 40.0f);
        p->prepareToPlay (48000.0, 512);
        if (sounding)
        {
            startNote (*p, 57);
            processBlock (*p, 512);
        }
        else
            for (int b = 0; b < 200; ++b) // past the quiet threshold
                processBlock (*p, 512);

        const float from = ProcessorAccess::hpFilterLeft (*p).getCutoffFrequency();
        ASSERT_FLOAT_EQ (from, 40.0f);
        setParameter (*p, "hpCutoff", 200.0f);
        // The target is read back as the parameter stores it, rather than assumed to be 200.
        const float to = rawValue (*p, "hpCutoff");
        const int ramp = (int) (0.02 * 4.0 * 48000.0); // 3840 oversampled samples

        processBlock (*p, 512); // 2048 oversampled samples
        // One host block of 512 samples is 2048 oversampled samples, so the glide covers 2048 /
        // 3840 of the distance. For a target of 200 that is 40 + 160 × 0.533, about 125.3 Hz.
        const float expected = from + (to - from) * 2048.0f / (float) ramp;
        EXPECT_NEAR (ProcessorAccess::hpFilterLeft (*p).getCutoffFrequency(), expected, 0.01f);
        EXPECT_NEAR (ProcessorAccess::hpFilterRight (*p).getCutoffFrequency(), expected, 0.01f);

        // A second block brings the total to 4096 oversampled samples, past 3840, so the cutoff
        // has reached the target exactly.
        processBlock (*p, 512);
        EXPECT_EQ (ProcessorAccess::hpFilterLeft (*p).getCutoffFrequency(), to);
    }
}

namespace
{
void expectIdentical (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected)
{
    // The sizes must match first, because the loop indexes actual by expected's length. Then every
    // sample of both channels must be exactly equal.
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
}

// Concatenates the blocks in order on two channels. Every block must have at least two channels.
juce::AudioBuffer<float> join (const std::vector<juce::AudioBuffer<float>>& blocks)
{
    int total = 0;
    for (const auto& b : blocks)
        total += b.getNumSamples();
    juce::AudioBuffer<float> out (2, total);
    int at = 0;
    for (const auto& b : blocks)
    {
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, at, b, ch, 0, b.getNumSamples());
        at += b.getNumSamples();
    }
    return out;
}

juce::AudioBuffer<float> processBypassed (TalvexAudioProcessor& p, int numSamples, juce::MidiBuffer midi = {})
{
    // Unlike the processBlock helper, this does not pre-fill the buffer before the bypassed call.
    juce::AudioBuffer<float> buffer (2, numSamples);
    p.processBlockBypassed (buffer, midi);
    return buffer;
}

juce::MidiBuffer eventAt (const juce::MidiMessage& message, int position)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, position);
    return midi;
}
} // namespace

// A key let go while the host bypasses the instrument stays let go: after
// bypass the note has ended. A key held through bypass still sounds.
TEST (TalvexAudioProcessor, NotesFollowTheirKeysThroughBypass)
{
    for (const bool letGo : { true, false })
    {
        SCOPED_TRACE (letGo ? "key let go while bypassed" : "key held through bypass");
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, 512);
        startNote (*p, 57);
        // Twenty blocks, about 213 ms, bring the held note to its steady level before bypass
        // begins.
        renderBlocks (*p, 20);

        // In one case the key is let go at sample 100 of the first bypassed block. That block's
        // output is not checked, because the fade happens there.
        processBypassed (*p, 512, letGo ? eventAt (juce::MidiMessage::noteOff (1, 57), 100) : juce::MidiBuffer {});
        // Every later bypassed block must be exactly silent, whether the key is held or not.
        for (int b = 0; b < 200; ++b) // 2 s: past the release
            EXPECT_EQ (processBypassed (*p, 512).getMagnitude (0, 512), 0.0f);

        const auto after = renderBlocks (*p, 4);
        if (letGo)
        {
            EXPECT_EQ (after.getMagnitude (0, 2048), 0.0f);
            EXPECT_TRUE (ProcessorAccess::engine (*p).isIdle());
        }
        else
        {
            // Only the second half of the four blocks is checked, giving the fade back in time to
            // finish.
            EXPECT_GT (after.getMagnitude (0, 1024, 1024), 0.05f);
        }
    }
}

// Switching bypass fades the output out and back in over a few milliseconds:
// no step larger than a held note makes by itself.
TEST (TalvexAudioProcessor, BypassFadesInsteadOfStepping)
{
    auto p = makeProcessor();
    p->apvts.getRawParameterValue ("gain")->store (1.0f);
    p->prepareToPlay (48000.0, 512);
    startNote (*p, 45);
    renderBlocks (*p, 20);
    // The largest step a held note makes by itself is the limit that the bypass switch must stay
    // within, allowing a 20 % margin.
    const float playing = largestStep (renderBlocks (*p, 8));
    ASSERT_GT (playing, 0.0f);

    // The blocks run normal, bypassed, bypassed, normal, normal. Bypass starts at sample 512 and
    // ends at sample 1536 of the joined output.
    std::vector<juce::AudioBuffer<float>> blocks;
    blocks.push_back (processBlock (*p, 512));
    blocks.push_back (processBypassed (*p, 512));
    blocks.push_back (processBypassed (*p, 512));
    blocks.push_back (processBlock (*p, 512));
    blocks.push_back (processBlock (*p, 512));
    const auto out = join (blocks);

    EXPECT_LT (largestStep (out), 1.2f * playing);
    // Samples 576 to 640, 64 to 128 samples into bypass, must still carry sound.
    EXPECT_GT (out.getMagnitude (0, 512 + 64, 64), 0.0f) << "fading, not cut";
    // At 48 kHz, 240 samples are 5 ms. Samples 752 to 1536 must be silent.
    EXPECT_EQ (out.getMagnitude (0, 512 + 240, 1024 - 240), 0.0f) << "silent 5 ms after bypass";
    EXPECT_GT (out.getMagnitude (0, 1536 + 240, 512), 0.1f) << "back 5 ms after bypass ends";
}

// All Notes Off releases the voice, All Sound Off silences it within a few
// milliseconds, from the sample they arrive at; on any channel.
TEST (TalvexAudioProcessor, PanicControllersEndTheVoice)
{
    // Controller 123 is All Notes Off and 120 is All Sound Off in the MIDI standard. They are sent
    // on channel 5, while the notes were played on channel 1.
    for (const int controller : { 123, 120 })
    {
        SCOPED_TRACE (controller);
        auto p = makeProcessor();
        // The 2 s release means All Notes Off leaves the voice still sounding in the blocks that
        // follow.
        setParameter (*p, "release", 2.0f);
        p->prepareToPlay (48000.0, 512);
        startNote (*p, 57);
        // A second key, 60, joins at sample 10, so the controller must clear both keys from the
        // stack.
        processBlock (*p, 512, noteOnAt (60, 10));
        renderBlocks (*p, 10);
        const float playing = largestStep (renderBlocks (*p, 4));

        const auto panic = processBlock (*p, 512, eventAt (juce::MidiMessage::controllerEvent (5, controller, 0), 200));
        const auto after = renderBlocks (*p, 4);

        EXPECT_TRUE (heldKeys (*p).empty());
        // The controller arrives at sample 200, and samples 100 to 200 must still sound as before.
        EXPECT_GT (panic.getMagnitude (0, 100, 100), 0.05f) << "nothing changes before it";
        EXPECT_LT (largestStep (panic), 1.2f * playing);
        if (controller == 123)
        {
            // Releasing over 2 s: still sounding, and still a note-off's release.
            EXPECT_TRUE (EngineAccess::ampEnvelope (ProcessorAccess::engine (*p)).isActive());
            EXPECT_GT (after.getMagnitude (0, 1536, 512), 0.02f);
        }
        else
        {
            // With All Sound Off, samples 440 to 512 (240 samples, or 5 ms, after the event) must
            // be exactly silent, and the voice must be idle afterwards.
            EXPECT_EQ (panic.getMagnitude (0, 200 + 240, 512 - 440), 0.0f);
            EXPECT_EQ (after.getMagnitude (0, 2048), 0.0f);
            EXPECT_TRUE (ProcessorAccess::engine (*p).isIdle());
        }
    }
}

// Any other controller leaves a held note exactly as it was.
TEST (TalvexAudioProcessor, OtherControllersHaveNoEffect)
{
    const auto play = [] (bool controllers)
    {
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, 512);
        startNote (*p, 57);
        juce::MidiBuffer midi;
        if (controllers)
            for (const int cc : { 0, 1, 7, 64, 119, 121, 122, 124, 125, 126, 127 })
                midi.addEvent (juce::MidiMessage::controllerEvent (1, cc, 127), cc);
        return join ({ processBlock (*p, 512, midi), processBlock (*p, 512), processBlock (*p, 512), processBlock (*p, 512) });
    };
    const auto plain = play (false);
    const auto withControllers = play (true);
    ASSERT_GT (plain.getMagnitude (0, 2048), 0.01f);
    // Four blocks with and without the controllers must match to the last bit.
    expectIdentical (withControllers, plain);
}

// A rate no host can mean gives silence, never NaN; a usable rate afterwards plays again.
TEST (TalvexAudioProcessor, UnusableSampleRateGivesSilence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto p = makeProcessor();
    // The rates are zero, NaN, 1 Hz, a negative rate, and infinity in both signs.
    for (const double rate : { 0.0, nan, 1.0, -48000.0, inf, -inf })
    {
        SCOPED_TRACE (rate);
        // Each case first prepares at 48 kHz and plays a note, so the unusable rate arrives while
        // the processor holds state.
        p->prepareToPlay (48000.0, 512);
        processBlock (*p, 512, noteOnAt (60, 0));
        p->prepareToPlay (rate, 512);
        for (int b = 0; b < 20; ++b)
        {
            // A new note arrives in the first block under the bad rate, yet all 20 blocks must be
            // exactly zero on both channels.
            const auto out = processBlock (*p, 512, b == 0 ? noteOnAt (64, 0) : juce::MidiBuffer {});
            ASSERT_EQ (out.getMagnitude (0, 512), 0.0f);
            ASSERT_EQ (out.getMagnitude (1, 0, 512), 0.0f);
        }
    }
    // Preparing again at a usable rate must bring back sound on the same instance.
    p->prepareToPlay (44100.0, 512);
    processBlock (*p, 512, noteOnAt (60, 0));
    EXPECT_GT (renderBlocks (*p, 8).getMagnitude (0, 4096), 0.01f);
}

// The wrapper sends blocks of no samples: the gain's ramp goes on as if there
// had been none.
TEST (TalvexAudioProcessor, ZeroSampleBlockKeepsTheGainRamp)
{
    const auto play = [] (bool emptyBlock)
    {
        auto p = makeProcessor();
        p->apvts.getRawParameterValue ("gain")->store (1.0f);
        p->prepareToPlay (48000.0, 512);
        startNote (*p, 57);
        renderBlocks (*p, 2);
        // The gain change is stored after two blocks. In one run a zero-sample block follows; the
        // next two blocks must be identical to the run without it, so the empty block must neither
        // advance nor restart the ramp.
        p->apvts.getRawParameterValue ("gain")->store (0.25f);
        if (emptyBlock)
            processBlock (*p, 0);
        return renderBlocks (*p, 2);
    };
    const auto plain = play (false);
    const auto withEmpty = play (true);
    ASSERT_GT (plain.getMagnitude (0, 1024), 0.01f);
    expectIdentical (withEmpty, plain);
}
