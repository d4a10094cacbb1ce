/*
 * Tests talvex::replaceParameterState, which installs a restored ValueTree as the state of the
 * parameter tree. Only one PARAM child per parameter survives. A parameter whose child has no
 * value, or a value that is not finite, takes its default. A parameter with no child keeps its
 * current value. The root is stored as PARAMETERS whatever its case, and the caller's tree stays
 * untouched when the parameters change later.
 */
#include <gtest/gtest.h>

#include "core/ParameterState.h"
#include "core/presets/TestProcessor.h"

namespace
{
// Returns an invalid ValueTree when the text does not parse, so callers never handle a null
// element.
juce::ValueTree parse (const char* xml)
{
    auto element = juce::parseXML (juce::String (xml));
    return element != nullptr ? juce::ValueTree::fromXml (*element) : juce::ValueTree();
}
} // namespace

TEST (ParameterState, InstallsValuesAndKeepsOnlyTheParameters)
{
    TestProcessor p;
    // Set away from the defaults, so it shows that parameters without a child keep their value.
    p.setRaw ("gain", 0.25f);
    p.setRaw ("inversion", 3.0f);

    // The input mixes a usable value, a child with no value, an unknown id, a foreign child and
    // extra root properties.
    talvex::replaceParameterState (p.apvts, parse (
        "<PARAMETERS metaLoadedPresetName=\"Warm\" extra=\"7\">"
        "<PARAM id=\"cutoff\" value=\"1234.5\"/>"
        "<PARAM id=\"depth\"/>"
        "<PARAM id=\"nosuch\" value=\"3\"/>"
        "<NOTES text=\"kept\"/>"
        "</PARAMETERS>"));

    EXPECT_FLOAT_EQ (p.raw ("cutoff"), 1234.5f);
    EXPECT_FLOAT_EQ (p.raw ("depth"), 0.2f);     // child without a value: default
    EXPECT_FLOAT_EQ (p.raw ("gain"), 0.25f);     // no child: keeps its value
    EXPECT_FLOAT_EQ (p.raw ("inversion"), 3.0f);

    // Nothing but the parameters is kept: whatever else came along would be
    // written out again by every later state and preset.
    const auto state = p.apvts.copyState();
    EXPECT_EQ (state.getType().toString(), juce::String ("PARAMETERS"));
    // Zero properties means the root's metaLoadedPresetName and extra attributes were dropped.
    EXPECT_EQ (state.getNumProperties(), 0);
    EXPECT_FALSE (state.getChildWithName ("NOTES").isValid());
    EXPECT_FALSE (state.getChildWithProperty ("id", "nosuch").isValid());
    // Exactly one child per parameter, so nosuch and NOTES are gone and none of the parameters is
    // missing.
    EXPECT_EQ (state.getNumChildren(), (int) p.getParameters().size());

    for (auto* param : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (param)->paramID;
        SCOPED_TRACE (id);
        const auto child = state.getChildWithProperty ("id", id);
        ASSERT_TRUE (child.isValid());
        EXPECT_FLOAT_EQ (static_cast<float> (child.getProperty ("value")), p.raw (id.toRawUTF8()));
    }

    // Later changes still reach the installed tree.
    p.setRaw ("gain", 0.75f);
    EXPECT_FLOAT_EQ (static_cast<float> (p.apvts.copyState().getChildWithProperty ("id", "gain").getProperty ("value")), 0.75f);
}

TEST (ParameterState, LowerCaseRootIsStoredWithTheProperType)
{
    TestProcessor p;
    talvex::replaceParameterState (p.apvts, parse ("<parameters><PARAM id=\"res\" value=\"2\"/></parameters>"));

    EXPECT_FLOAT_EQ (p.raw ("res"), 2.0f);
    EXPECT_EQ (p.apvts.state.getType().toString(), juce::String ("PARAMETERS"));
    EXPECT_EQ (p.apvts.copyState().createXml()->getTagName(), juce::String ("PARAMETERS"));
}

// "1e999" overflows even a double. "1e300" fits in a double but not in a float, so all six must
// count as non-finite.
TEST (ParameterState, NonFiniteValuesTakeTheDefault)
{
    const char* values[] = { "nan", "NaN", "inf", "-inf", "1e999", "1e300" };

    for (auto* text : values)
    {
        SCOPED_TRACE (text);
        // A fresh processor per input, so nothing left from the previous round can mask a failure.
        TestProcessor p;
        // Set away from the table defaults of 20000 and 0.5, so that a reset to the default is
        // visible.
        p.setRaw ("cutoff", 500.0f);
        p.setRaw ("gain", 0.9f);

        const auto xml = juce::String ("<PARAMETERS><PARAM id=\"cutoff\" value=\"") + text
                         + "\"/><PARAM id=\"gain\" value=\"" + text + "\"/></PARAMETERS>";
        talvex::replaceParameterState (p.apvts, parse (xml.toRawUTF8()));

        EXPECT_FLOAT_EQ (p.raw ("cutoff"), 20000.0f);
        EXPECT_FLOAT_EQ (p.raw ("gain"), 0.5f);

        // The stored tree must hold the default as well, not the non-finite text.
        const auto written = p.apvts.copyState().getChildWithProperty ("id", "cutoff").getProperty ("value");
        EXPECT_FLOAT_EQ (static_cast<float> (written), 20000.0f);
    }
}

// The caller's tree must still read 2 with its single child after the processor changes res to 3.
// This only holds if the installed state is a separate copy.
TEST (ParameterState, RestoredTreeIsNotShared)
{
    TestProcessor p;
    auto restored = parse ("<PARAMETERS><PARAM id=\"res\" value=\"2\"/></PARAMETERS>");
    talvex::replaceParameterState (p.apvts, restored);

    p.setRaw ("res", 3.0f);
    p.apvts.copyState();
    EXPECT_EQ (restored.getNumChildren(), 1);
    EXPECT_EQ (restored.getChild (0).getProperty ("value").toString(), juce::String ("2"));
}
