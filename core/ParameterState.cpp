#include "core/ParameterState.h"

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

std::unique_ptr<juce::XmlElement> parseSafeText (const juce::String& text)
{
    auto rest = text.trimStart();
    if (rest.startsWith ("<?xml"))
        rest = rest.fromFirstOccurrenceOf ("?>", false, false);
    if (rest.contains ("<?"))
        return {};
    return juce::parseXML (text);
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

    const auto* text = static_cast<const char*> (data) + 8;
    const auto numBytes = juce::jmin (sizeInBytes - 8, length);
    if (! juce::CharPointer_UTF8::isValidString (text, numBytes))
        return {};

    return parseSafeText (juce::String::fromUTF8 (text, numBytes));
}

std::unique_ptr<juce::XmlElement> parsePresetFile (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() > (size_t) std::numeric_limits<int>::max())
        return {};

    // UTF-16 with its byte-order mark is converted by JUCE; anything else is
    // taken as UTF-8 and must be valid.
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = (int) data.getSize();
    const bool utf16 = size >= 2
                       && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes)
                           || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (! utf16 && ! juce::CharPointer_UTF8::isValidString (bytes, size))
        return {};

    return parseSafeText (juce::String::createStringFromData (bytes, size));
}

void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& newState)
{
    juce::ValueTree copy (apvts.state.getType());
    copy.copyPropertiesAndChildrenFrom (newState, nullptr);

    // An attribute given twice becomes two properties of one name. Only the
    // first is read, but JUCE's XML writer would keep the last, so a later
    // state could give a value to another parameter: keep only the first.
    for (auto child : copy)
    {
        for (int i = 0; i < child.getNumProperties(); ++i)
        {
            const auto name = child.getPropertyName (i);
            int count = 0;
            for (int j = 0; j < child.getNumProperties(); ++j)
                count += child.getPropertyName (j) == name ? 1 : 0;
            if (count < 2)
                continue;
            const auto first = child.getProperty (name);
            while (child.hasProperty (name))
                child.removeProperty (name, nullptr);
            child.setProperty (name, first, nullptr);
            i = -1;
        }
    }

    for (auto* p : apvts.processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);

        if (param == nullptr || apvts.getParameter (param->paramID) != param)
            continue;

        const auto defaultValue = param->convertFrom0to1 (param->getDefaultValue());
        bool found = false;

        // The apvts binds every child whose "id" matches, whatever its type.
        for (auto child : copy)
        {
            if (child.getProperty (idProperty).toString() != param->paramID)
                continue;

            found = true;

            // A missing value means the default anyway; writing it keeps later
            // states and presets complete.
            if (! child.hasProperty (valueProperty) || ! isFiniteParameterValue (child.getProperty (valueProperty)))
            {
                child.setProperty (valueProperty, defaultValue, nullptr);
            }
            else
            {
                // The parameter clamps a value outside its range; the tree must
                // say so too, or later states and presets carry a value the
                // parameter never had.
                const auto& range = param->getNormalisableRange();
                const auto value = static_cast<double> (child.getProperty (valueProperty));
                if (value < range.start || value > range.end)
                    child.setProperty (valueProperty, juce::jlimit (range.start, range.end, (float) value), nullptr);
            }
        }

        if (! found)
        {
            juce::ValueTree child (paramType);
            child.setProperty (idProperty, param->paramID, nullptr);
            child.setProperty (valueProperty, apvts.getRawParameterValue (param->paramID)->load(), nullptr);
            copy.appendChild (child, nullptr);
        }
    }

    apvts.replaceState (copy);
}
} // namespace talvex
