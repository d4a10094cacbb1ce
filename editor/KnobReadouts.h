#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How a knob's text box shows its value.
enum class KnobReadoutKind : int
{
    Decimal2 = 0,
    Decimal3 = 1,
    Percent = 2,
    Signed2 = 3,
    Signed3 = 4,
    Frequency = 5,
    Time = 6
};

// The text box under a knob and its text conversions. Attachments replace a
// slider's conversion with the parameter's own, so this is applied again whenever
// an attachment is made.
void applyKnobReadout (juce::Slider& slider, KnobReadoutKind kind, const juce::String& suffix);

// INVERSION shows its value in two lines: the mode's name and the harmonic numbers
// that partials 1 to 7 take under it.
struct InversionText
{
    const char* name;
    const char* order;
};

// For the knob's value, rounded to a mode and limited to the six there are.
const InversionText& inversionTextFor (double value);
