#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"

#include <memory>

// Real-time factor = seconds of audio rendered per second of CPU time,
// measured through processBlock as a host drives it.
namespace
{
constexpr double hostRate = 48000.0;

void setParam (TalvexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

enum class Patch { defaultHeld, heavy, idle, eightEvents, eventFlood };

void renderBlocks (benchmark::State& state, Patch patch, int blockSize)
{
    auto processor = std::make_unique<TalvexAudioProcessor>();
    processor->prepareToPlay (hostRate, blockSize);

    if (patch == Patch::heavy)
    {
        setParam (*processor, "depth", 1.0f);
        setParam (*processor, "girth", 1.0f);
        setParam (*processor, "tilt", -1.0f);
        setParam (*processor, "inversion", 3.0f);
        setParam (*processor, "filterOverload", 1.0f);
        setParam (*processor, "res", 4.0f);
        setParam (*processor, "glideTime", 2.0f);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::MidiBuffer empty;

    if (patch != Patch::idle)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        processor->processBlock (buffer, midi);
    }

    // The heavy patch keeps a glide running: every second of audio the top key
    // jumps between two octaves, legato.
    const int blocksPerSecond = juce::jmax (1, (int) (hostRate / blockSize));
    int block = 0;
    bool high = false;

    // A played line: every block, four legato notes, each on and its
    // predecessor off, spread over the block (an arpeggio at 1/64 notes).
    juce::MidiBuffer line;
    for (int e = 0; e < 4; ++e)
    {
        const int at = (e * 2 + 1) * blockSize / 8;
        line.addEvent (juce::MidiMessage::noteOn (1, 48 + 7 * ((e + 1) % 4), (juce::uint8) 100), at);
        line.addEvent (juce::MidiMessage::noteOff (1, 48 + 7 * (e % 4)), at + 1);
    }

    // A flood: 10,000 events in one block, notes on and off all over it.
    if (patch == Patch::eventFlood)
    {
        line.clear();
        juce::Random random (5);
        for (int k = 0; k < 10000; ++k)
            line.addEvent (k % 2 == 0 ? juce::MidiMessage::noteOn (1, 30 + k % 70, (juce::uint8) 100)
                                      : juce::MidiMessage::noteOff (1, 30 + (k - 1) % 70),
                           random.nextInt (blockSize));
    }

    for (auto _ : state)
    {
        if (patch == Patch::eightEvents || patch == Patch::eventFlood)
        {
            processor->processBlock (buffer, line); // nothing is queued, so it stays as it is
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            continue;
        }
        midi.clear();
        if (patch == Patch::heavy && ++block % blocksPerSecond == 0)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, high ? 48 : 72, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, high ? 72 : 48), 0);
            high = ! high;
        }
        processor->processBlock (buffer, patch == Patch::heavy ? midi : empty);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / hostRate,
                                                     benchmark::Counter::kIsRate);
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DefaultHeldNote (benchmark::State& state) { renderBlocks (state, Patch::defaultHeld, (int) state.range (0)); }
void BM_HeavyPatch (benchmark::State& state)      { renderBlocks (state, Patch::heavy, 512); }
void BM_Idle (benchmark::State& state)            { renderBlocks (state, Patch::idle, 512); }
void BM_EightEvents (benchmark::State& state)     { renderBlocks (state, Patch::eightEvents, 512); }
void BM_EventFlood (benchmark::State& state)      { renderBlocks (state, Patch::eventFlood, 512); }
} // namespace

BENCHMARK (BM_DefaultHeldNote)->Arg (512)->Arg (32)->Arg (4096)->MinTime (1.0);
BENCHMARK (BM_HeavyPatch)->MinTime (1.0);
BENCHMARK (BM_Idle)->MinTime (1.0);
BENCHMARK (BM_EightEvents)->MinTime (1.0);
BENCHMARK (BM_EventFlood)->MinTime (1.0);
