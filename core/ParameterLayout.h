#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The instrument's 23 automatable parameters, in the order the host sees them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
