#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ParameterTable.h"

// The parameters of parameterTable, in its order, as the parameter tree takes them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
