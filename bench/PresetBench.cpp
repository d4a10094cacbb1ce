#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "core/TalvexAudioProcessor.h"

#include <memory>

// The preset row's cost on the message thread with a large preset folder (a
// sample library chosen as the folder): the argument is the number of files.
namespace
{
// A folder of that many presets, settled as a folder is that nobody is
// writing to; made once per size.
juce::File presetFolderOf (int files)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("bench-presets-" + juce::String (files));
    if (! folder.isDirectory())
    {
        folder.createDirectory();
        TalvexAudioProcessor source;
        juce::MemoryBlock state;
        source.getStateInformation (state);
        const auto text = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize())->toString();
        for (int i = 0; i < files; ++i)
            folder.getChildFile ("Preset " + juce::String (i) + ".talvex").replaceWithText (text);
    }
    folder.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10));
    return folder;
}

std::unique_ptr<TalvexAudioProcessor> processorIn (const juce::File& folder)
{
    auto p = std::make_unique<TalvexAudioProcessor>();
    p->presetManager.setPresetFolder (folder);
    return p;
}

// One ">" click as the editor makes it: the step, then the row's refresh.
void BM_PresetStep (benchmark::State& state)
{
    const auto folder = presetFolderOf ((int) state.range (0));
    auto p = processorIn (folder);

    for (auto _ : state)
    {
        p->presetManager.loadNextPreset();
        p->presetManager.refreshPresetList();
    }
}

// One listing of the folder after it changed.
void BM_PresetListing (benchmark::State& state)
{
    const auto folder = presetFolderOf ((int) state.range (0));
    auto p = processorIn (folder);
    auto settled = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    for (auto _ : state)
    {
        settled = settled + juce::RelativeTime::seconds (1);
        folder.setLastModificationTime (settled);
        p->presetManager.refreshPresetList();
    }
}

// A new instance whose settings name the folder.
void BM_PresetInstance (benchmark::State& state)
{
    const auto folder = presetFolderOf ((int) state.range (0));
    processorIn (folder);

    for (auto _ : state)
        benchmark::DoNotOptimize (std::make_unique<TalvexAudioProcessor>());
}
} // namespace

BENCHMARK (BM_PresetStep)->Arg (10000)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_PresetListing)->Arg (10000)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_PresetInstance)->Arg (10000)->Unit (benchmark::kMillisecond)->MinTime (1.0);
