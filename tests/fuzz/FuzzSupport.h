#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterState.h"
#include "core/TalvexAudioProcessor.h"
#include "core/UntrustedXmlReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

// Shared set-up of the fuzz targets: a private HOME, JUCE, one processor.
// A failed check aborts, which libFuzzer reports as a crash with its input.
namespace fuzzsupport
{
inline void usePrivateHome()
{
    static char pattern[] = "/tmp/talvex-fuzz-home-XXXXXX";
    if (const char* home = mkdtemp (pattern))
    {
        setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DATA_HOME");
    }
}

// Both live until the process ends and are never destroyed: JUCE's own
// shutdown lists are function statics that may be gone by then.
inline TalvexAudioProcessor& processor()
{
    static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    static auto* instance = [] {
        auto* p = new TalvexAudioProcessor();
        p->prepareToPlay (44100.0, 64);
        return p;
    }();
    juce::ignoreUnused (juceInit);
    return *instance;
}

// A second instance that the states of the first must load into.
inline TalvexAudioProcessor& otherProcessor()
{
    processor();
    static auto* instance = new TalvexAudioProcessor();
    return *instance;
}

inline void check (bool condition, int line = __builtin_LINE())
{
    if (! condition)
    {
        std::fprintf (stderr, "check failed at line %d\n", line);
        std::abort();
    }
}

inline juce::MemoryBlock stateOf (TalvexAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Every parameter the audio thread reads must be finite and inside its range.
inline void checkParameters (TalvexAudioProcessor& p)
{
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged == nullptr)
            continue;
        const float raw = p.apvts.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        check (std::isfinite (raw) && raw >= range.start && raw <= range.end);
        const float normalised = ranged->getValue();
        check (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f);
    }
}

// The state the instance now writes holds every value finite and in range,
// and restoring it, here or into another instance, keeps every parameter and
// the preset name.
inline std::vector<float> parameterValues (TalvexAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

// A tree that names a parameter twice sets it twice, and JUCE's skewed ranges
// do not map a value back to exactly the same float.
inline void checkSameValues (TalvexAudioProcessor& p, const std::vector<float>& values, int line = __builtin_LINE())
{
    for (size_t i = 0; i < values.size(); ++i)
        check (std::abs (p.getParameters()[(int) i]->getValue() - values[i]) <= 1.0e-5f, line);
}

// What an instance writes holds the parameters and a bounded name, so it
// stays a few kilobytes whatever it took in.
constexpr size_t maxWrittenBytes = 8192;

inline void checkStateRoundTrips (TalvexAudioProcessor& p)
{
    const auto state = stateOf (p);
    check (state.getSize() <= maxWrittenBytes);
    // Read as the instance itself reads a state, not with JUCE's unguarded
    // reader, which takes text the instance would refuse.
    const auto xml = talvex::parseStateBlob (state.getData(), (int) state.getSize());
    check (xml != nullptr && xml->hasTagName ("PARAMETERS"));
    for (auto* child : xml->getChildIterator())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.apvts.getParameter (child->getStringAttribute ("id")));
        if (param == nullptr)
            continue;
        const auto value = (float) child->getDoubleAttribute ("value");
        const auto& range = param->getNormalisableRange();
        check (std::isfinite (value) && value >= range.start && value <= range.end);
    }

    const auto values = parameterValues (p);
    const auto name = p.presetManager.currentPresetName;

    p.setStateInformation (state.getData(), (int) state.getSize());
    checkSameValues (p, values);
    check (p.presetManager.currentPresetName == name);

    // Whatever the instance took in, what it writes must load elsewhere: a
    // name it cannot write back would make every later state unreadable.
    auto& other = otherProcessor();
    other.presetManager.setCurrentPresetName ("not loaded");
    other.setStateInformation (state.getData(), (int) state.getSize());
    check (other.presetManager.currentPresetName == name);
    checkSameValues (other, values);
}

inline void checkRendersFinite (TalvexAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            check (std::isfinite (buffer.getSample (ch, i)));
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    p.processBlock (buffer, midi);
}
} // namespace fuzzsupport

// Each fuzz binary includes this header once: its private HOME is set before
// the first input.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzsupport::usePrivateHome();
    return 0;
}
