/*
 * Sets up each knob's text box and the two-way conversion between its value and its text, chosen
 * by readout kind. It also gives INVERSION's two-line label for a value. applyKnobReadout resets
 * style, suffix and converters before setting them. Calling it again after an attachment replaces
 * the converters therefore gives the same result each time.
 */
#include "editor/KnobReadouts.h"
#include "editor/Palette.h"

namespace
{
// Only positive values get a plus sign. Negative values get their minus from the number itself,
// and zero gets no sign.
juce::String signedText (double v, int decimals)
{
    return (v > 0.0 ? juce::String ("+") : juce::String()) + juce::String (v, decimals);
}

double parseTime (const juce::String& text)
{
    const auto t = text.trim();

    // Milliseconds are checked first, because a text ending in ms also ends in s. For example, 250
    // ms parses to 0.25.
    if (t.endsWithIgnoreCase ("ms"))
        return t.dropLastCharacters (2).trim().getDoubleValue() / 1000.0;

    if (t.endsWithIgnoreCase ("s"))
        return t.dropLastCharacters (1).trim().getDoubleValue();

    // A bare number is taken as seconds.
    return t.getDoubleValue();
}

// Indexed by the INVERSION value rounded to 0 to 5, in this order.
const InversionText inversionTexts[6] = {
    { "LINEAR", "(1-7)" },
    { "SHUFFLE", "(1,3,2,6,4,7,5)" },
    { "ODD/PRIME", "(1,3,5,7,2,4,6)" },
    { "UNDERTONE", "(1,7,5,3,6,4,2)" },
    { "OCTAVE", "(1,2,4,6,3,5,7)" },
    { "BELL", "(1,5,7,6,3,2,4)" },
};
} // namespace

void applyKnobReadout (juce::Slider& slider, KnobReadoutKind kind, const juce::String& suffix)
{
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 88, 18);
    slider.setColour (juce::Slider::textBoxTextColourId, palette::mutedText);
    slider.setColour (juce::Slider::textBoxOutlineColourId, palette::transparent);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, palette::transparent);
    // These are cleared before the switch. A kind outside the listed cases, or an empty suffix,
    // then leaves no conversion or suffix behind from an earlier call.
    slider.setTextValueSuffix ({});
    slider.textFromValueFunction = nullptr;
    slider.valueFromTextFunction = nullptr;

    const auto plainParser = [] (const juce::String& t) { return t.getDoubleValue(); };

    switch (kind)
    {
        case KnobReadoutKind::Decimal2:
            slider.setNumDecimalPlacesToDisplay (2);
            slider.textFromValueFunction = [] (double v) { return juce::String (v, 2); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Decimal3:
            slider.setNumDecimalPlacesToDisplay (3);
            slider.textFromValueFunction = [] (double v) { return juce::String (v, 3); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Percent:
            slider.setNumDecimalPlacesToDisplay (0);
            // Shows a 0-to-1 value as a whole percent, so 0.42 reads 42%. Typed text keeps only
            // digits, point and minus, so 42% parses back to 0.42.
            slider.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; };
            slider.valueFromTextFunction = [] (const juce::String& t)
            { return t.retainCharacters ("0123456789.-").getDoubleValue() / 100.0; };
            break;
        case KnobReadoutKind::Signed2:
            slider.setNumDecimalPlacesToDisplay (2);
            slider.textFromValueFunction = [] (double v) { return signedText (v, 2); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Signed3:
            slider.setNumDecimalPlacesToDisplay (3);
            slider.textFromValueFunction = [] (double v) { return signedText (v, 3); };
            slider.valueFromTextFunction = plainParser;
            break;
        case KnobReadoutKind::Frequency:
            slider.setNumDecimalPlacesToDisplay (6);
            slider.textFromValueFunction = [] (double v) { return juce::String (v, 6); };
            slider.valueFromTextFunction = plainParser;
            break;
        // No decimal places are set here because the lambda does its own formatting. Under one
        // second it shows whole milliseconds, so 0.25 reads 250 ms. From one second up it shows
        // seconds to three decimals.
        case KnobReadoutKind::Time:
            slider.textFromValueFunction = [] (double v)
            {
                if (v < 1.0)
                    return juce::String (juce::roundToInt (v * 1000.0)) + " ms";
                return juce::String (v, 3) + " s";
            };
            // Accepts what the text box shows, with or without a unit, in either unit.
            slider.valueFromTextFunction = parseTime;
            break;
        default:
            break;
    }

    // The suffix is added after the text the kind's conversion produced.
    if (suffix.isNotEmpty())
        slider.setTextValueSuffix (suffix);

    // Refreshes the text box with the new conversion now, not at the next value change.
    slider.updateText();
}

const InversionText& inversionTextFor (double value)
{
    // Values below 0 show LINEAR and values above 5 show BELL. For example, 2.4 rounds to 2 and
    // shows ODD/PRIME.
    return inversionTexts[juce::jlimit (0, 5, juce::roundToInt (value))];
}
