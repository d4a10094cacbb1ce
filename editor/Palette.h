/*
 * Named ARGB colours shared by the editor's drawing code, with alpha in the top byte. Each is an
 * inline variable, so every file that includes this header uses one definition rather than a copy
 * of its own.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours that recur across the editor's drawing (ARGB).
namespace palette
{
inline const juce::Colour gold { 0xffc4a574 };
inline const juce::Colour lightGold { 0xffe0c090 };
inline const juce::Colour paleGold { 0xffdcc498 };
inline const juce::Colour bronze { 0xff9a7d52 };
inline const juce::Colour outline { 0xff322e2a };
inline const juce::Colour buttonFace { 0xff1a1816 };
inline const juce::Colour mutedText { 0xff9a948c };
inline const juce::Colour nearBlack { 0xff0c0a09 };
inline const juce::Colour panelShade { 0xff12100e };
inline const juce::Colour knobTrack { 0xff2a2622 };
inline const juce::Colour transparent { 0x00000000 };
} // namespace palette
