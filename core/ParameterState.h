#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace talvex
{
// Installs a restored parameter tree (host state or preset) as the live tree.
// A parameter the tree does not mention keeps its current value; a value that
// is not a finite number gives the parameter its default. The live tree keeps
// the apvts's own type, whatever the letter case of the restored root, and
// holds nothing but one "PARAM" child per parameter: unknown attributes and
// children are dropped, so what is written afterwards stays small.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& newState);

// Unwraps a host state blob as getXmlFromBinary does and parses its text
// through the untrusted-text reader.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
} // namespace talvex
