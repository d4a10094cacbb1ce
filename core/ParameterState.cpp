#include "core/ParameterState.h"

#include "core/UntrustedXmlReader.h"

#include <cmath>
#include <limits>

namespace talvex
{
namespace
{
const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The same conversion the apvts applies to a "value", checked before it can
// reach the parameter: text such as "nan", "inf" or "1e999" is not finite, and
// neither is a double too large for a float.
// JUCE's number parser overflows an int on an exponent of many digits
// ("1e99999999999"); such text never comes from a number we wrote.
bool hasOverlongExponent (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != 'e' && c != 'E')
            continue;
        if (*p == '+' || *p == '-')
            ++p;
        int digits = 0;
        for (; p.isDigit(); ++p)
            ++digits;
        if (digits > 6)
            return true;
    }
    return false;
}

bool isFiniteParameterValue (const juce::var& value)
{
    if (value.isString() && hasOverlongExponent (value.toString()))
        return false;

    const auto d = static_cast<double> (value);
    return std::isfinite (d) && std::abs (d) <= static_cast<double> (std::numeric_limits<float>::max());
}

} // namespace

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    // The wrapper as getXmlFromBinary reads it: magic number, length, text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    return UntrustedXmlReader::parseText (static_cast<const char*> (data) + 8,
                                          (size_t) juce::jmin (sizeInBytes - 8, length));
}

void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& newState)
{
    // Only what the instrument uses is kept, one child per parameter in the
    // order the live tree has them (the apvts's own): whatever else a file or
    // state carried would be written out again by every later save and could
    // grow it past what loads.
    juce::ValueTree installed (apvts.state.getType());

    for (const auto& live : apvts.state)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (live.getProperty (idProperty).toString()));

        if (param == nullptr || installed.getChildWithProperty (idProperty, param->paramID).isValid())
            continue;

        // The apvts binds every child whose "id" matches, whatever its type,
        // and the last one wins.
        juce::ValueTree given;
        for (const auto& child : newState)
            if (child.getProperty (idProperty).toString() == param->paramID)
                given = child;

        double value = apvts.getRawParameterValue (param->paramID)->load();

        if (given.isValid())
        {
            // A missing value means the default, and so does one that is not a
            // finite number. The parameter clamps a value outside its range;
            // the tree must say so too, or later states and presets carry a
            // value the parameter never had.
            const auto& range = param->getNormalisableRange();
            const auto& stored = given.getProperty (valueProperty);
            value = given.hasProperty (valueProperty) && isFiniteParameterValue (stored)
                        ? (double) juce::jlimit (range.start, range.end, (float) static_cast<double> (stored))
                        : (double) param->convertFrom0to1 (param->getDefaultValue());
        }

        // The tree holds what the parameter will hold, so that a state written
        // now and one written after the next restore are the same.
        value = param->convertFrom0to1 (param->convertTo0to1 ((float) value));

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, param->paramID, nullptr);
        child.setProperty (valueProperty, value, nullptr);
        installed.appendChild (child, nullptr);
    }

    apvts.replaceState (installed);
}
} // namespace talvex
