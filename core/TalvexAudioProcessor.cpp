#include "core/TalvexAudioProcessor.h"

TalvexAudioProcessor::TalvexAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TalvexAudioProcessor();
}
