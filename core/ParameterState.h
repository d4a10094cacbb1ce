#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace talvex
{
// Installs a restored parameter tree (host state or preset) as the live tree.
// A parameter the tree does not mention keeps its current value; a value that
// is not a finite number gives the parameter its default. The live tree keeps
// the apvts's own type, whatever the letter case of the restored root.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& newState);

// Unwrap and parse a host state blob or a preset file as JUCE does
// (getXmlFromBinary, XmlDocument), but refuse the text JUCE's parser
// mishandles: malformed UTF-8, which it reads past the end of, and a
// processing instruction after the XML declaration, on which it can loop for
// ever. Neither ever occurs in a state or preset of ours.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file);
} // namespace talvex
