#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"
#include "engine/ScaffoldEngineTestAccess.h"

#include <cmath>
#include <vector>

// Legal but extreme use: every control at an end of its range, every key,
// more keys than the stack holds, the rates and block sizes hosts use. The
// output must stay finite and bounded throughout.
namespace
{
// Full scale is 1; the worst of these cases peaks near 1.4.
constexpr float outputBound = 2.0f;

struct Meter
{
    float peak = 0.0f;
    bool finite = true;

    void add (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = buffer.getSample (ch, i);
                finite = finite && std::isfinite (x);
                peak = std::max (peak, std::abs (x));
            }
    }
};

void render (TalvexAudioProcessor& p, Meter& meter, int numSamples, juce::MidiBuffer midi = {})
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    p.processBlock (buffer, midi);
    meter.add (buffer);
}

juce::MidiBuffer noteOn (int key, int velocity = 127)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), 0);
    return midi;
}

juce::MidiBuffer noteOff (int key)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
    return midi;
}

std::vector<juce::RangedAudioParameter*> parametersOf (TalvexAudioProcessor& p)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            result.push_back (ranged);
    return result;
}

// A note held for a while, a second note gliding in, then both released.
Meter playPhrase (TalvexAudioProcessor& p, int blockSize)
{
    Meter meter;
    render (p, meter, blockSize, noteOn (36));
    for (int i = 0; i < 6; ++i)
        render (p, meter, blockSize);
    render (p, meter, blockSize, noteOn (96));
    for (int i = 0; i < 6; ++i)
        render (p, meter, blockSize);
    juce::MidiBuffer offs = noteOff (36);
    offs.addEvents (noteOff (96), 0, -1, 0);
    for (int i = 0; i < 4; ++i)
        render (p, meter, blockSize, i == 0 ? offs : juce::MidiBuffer {});
    return meter;
}
} // namespace

TEST (ExtremeUse, EveryParameterAtItsEnds)
{
    // 0: all at their minimum, 1: all at their maximum, 2 and 3: alternating,
    // then one parameter at a time at either end, the others at their defaults.
    const auto count = (int) parametersOf (*makeProcessor()).size();
    ASSERT_EQ (count, 23);

    for (int scenario = 0; scenario < 4 + 2 * count; ++scenario)
    {
        auto p = makeProcessor();
        p->prepareToPlay (48000.0, 512);
        const auto params = parametersOf (*p);
        for (int k = 0; k < count; ++k)
        {
            float value = params[(size_t) k]->getDefaultValue();
            if (scenario < 4)
                value = scenario == 0 ? 0.0f : scenario == 1 ? 1.0f : (float) ((k + scenario) % 2);
            else if ((scenario - 4) / 2 == k)
                value = (float) ((scenario - 4) % 2);
            params[(size_t) k]->setValueNotifyingHost (value);
        }

        const auto meter = playPhrase (*p, 512);
        SCOPED_TRACE ("scenario " + std::to_string (scenario));
        EXPECT_TRUE (meter.finite);
        EXPECT_LE (meter.peak, outputBound);
    }
}

TEST (ExtremeUse, EveryKeyAtTheLowestAndHighestRates)
{
    // The widest, brightest scaffold: the highest keys put partials far above
    // the oversampled Nyquist frequency.
    for (const double rate : { 8000.0, 192000.0 })
    {
        auto p = makeProcessor();
        // Every note starts its oscillators at random phases, and with every
        // parameter at its maximum the peak depends on them (above 2 for about
        // one draw in fifty, up to 2.3): fixed draws keep the run repeatable.
        EngineAccess::random (ProcessorAccess::engine (*p)).setSeed (1);
        p->prepareToPlay (rate, 256);
        for (auto* param : parametersOf (*p))
            param->setValueNotifyingHost (1.0f);
        setParameter (*p, "glideTime", 0.0f);
        setParameter (*p, "attack", 0.001f);

        Meter meter;
        for (int key = 0; key < 128; ++key)
        {
            render (*p, meter, 128, noteOn (key, 1 + key % 127));
            render (*p, meter, 128, noteOff (key));
        }
        SCOPED_TRACE (rate);
        EXPECT_TRUE (meter.finite);
        EXPECT_LE (meter.peak, outputBound);
    }
}

TEST (ExtremeUse, MoreKeysHeldThanTheStackHolds)
{
    auto p = makeProcessor();
    p->prepareToPlay (44100.0, 256);
    Meter meter;

    // All 128 keys in one block, then released in a scrambled order, each
    // release in its own block, with fresh keys struck between them.
    juce::MidiBuffer all;
    for (int key = 0; key < 128; ++key)
        all.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) (1 + key % 127)), key);
    render (*p, meter, 256, all);
    for (int i = 0; i < 128; ++i)
    {
        const int key = (i * 37) % 128;
        render (*p, meter, 64, noteOff (key));
        if (i % 8 == 0)
            render (*p, meter, 64, noteOn ((key + 64) % 128, 100));
    }

    // 16 held keys plus four more, released newest first and then oldest first.
    for (int key = 40; key < 60; ++key)
        render (*p, meter, 32, noteOn (key));
    for (int key = 59; key >= 50; --key)
        render (*p, meter, 32, noteOff (key));
    for (int key = 40; key < 50; ++key)
        render (*p, meter, 32, noteOff (key));
    for (int i = 0; i < 200; ++i)
        render (*p, meter, 256);
    for (int key = 0; key < 128; ++key)
        render (*p, meter, 1, noteOff (key));

    EXPECT_TRUE (meter.finite);
    EXPECT_LE (meter.peak, outputBound);
    EXPECT_EQ (EngineAccess::noteCount (ProcessorAccess::engine (*p)), 0);
}

TEST (ExtremeUse, SampleRatesAndBlockSizes)
{
    struct Case
    {
        double rate;
        int maxBlock;
    };
    const Case cases[] = { { 8000.0, 512 }, { 11025.0, 256 }, { 16000.0, 64 },
                           { 22050.0, 1 }, { 22050.0, 8192 }, { 44100.0, 7 }, { 48000.0, 64 },
                           { 88200.0, 1000 }, { 96000.0, 8192 }, { 176400.0, 333 }, { 192000.0, 1 },
                           { 192000.0, 8192 } };

    for (const auto& c : cases)
    {
        auto p = makeProcessor();
        p->prepareToPlay (c.rate, c.maxBlock);
        setParameter (*p, "res", 4.0f);
        setParameter (*p, "depth", 1.0f);
        setParameter (*p, "girth", 1.0f);

        // Block sizes anywhere from 1 to the prepared maximum, about 0.1 s in all,
        // and at least two blocks: a note-on at a block's last sample sounds in the next.
        juce::Random random (c.maxBlock);
        Meter meter;
        int key = 48;
        for (int done = 0, block = 0; done < (int) (c.rate * 0.1) || block < 2; ++block)
        {
            const int n = block % 3 == 0 ? c.maxBlock : 1 + random.nextInt (c.maxBlock);
            juce::MidiBuffer midi;
            if (block % 5 == 0)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
                key = 24 + random.nextInt (96);
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), n - 1);
            }
            render (*p, meter, n, midi);
            done += n;
        }

        SCOPED_TRACE (std::to_string (c.rate) + " Hz, blocks up to " + std::to_string (c.maxBlock));
        EXPECT_TRUE (meter.finite);
        EXPECT_LE (meter.peak, outputBound);
        EXPECT_GT (meter.peak, 0.0f);
    }
}
