#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"
#include "core/ParameterState.h"

#include <cstring>
#include <string>
#include <vector>

// Inputs found by fuzzing the host state and the preset files.
namespace
{
juce::MemoryBlock wrap (const std::vector<unsigned char>& text)
{
    // The binary wrapper's header, the text, no terminator: the text ends
    // exactly where the host's block ends.
    juce::MemoryBlock blob;
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) text.size();
    blob.append (&magic, 4);
    blob.append (&length, 4);
    blob.append (text.data(), text.size());
    return blob;
}

std::vector<unsigned char> bytesOf (const char* text)
{
    return std::vector<unsigned char> (text, text + std::strlen (text));
}

juce::MemoryBlock stateOf (TalvexAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::String valueInState (TalvexAudioProcessor& p, const char* id)
{
    const auto blob = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child->getStringAttribute ("value");
    return {};
}

class HostileInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hostile-presets");
        folder.deleteRecursively();
        p = makeProcessor();
        ASSERT_TRUE (p->presetManager.setPresetFolder (folder));
        setParameter (*p, "cutoff", 900.0f);
        p->presetManager.setCurrentPresetName ("Before");
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    std::unique_ptr<TalvexAudioProcessor> p;
};
} // namespace

// JUCE's parser stepped past the end of its text on a malformed UTF-8
// sequence (found under AddressSanitizer); such text is now refused whole.
TEST_F (HostileInput, MalformedUtf8IsRefusedUnread)
{
    auto text = bytesOf ("<?xml version=\"1.0\"?> <PARAMETERS metaLoadedPresetName=\"X\"><PARAM id=\"cutoff\" value=\"50\"/>");
    for (int i = 0; i < 40; ++i)
        text.insert (text.begin() + 5, 0xff);
    text.push_back (0xf0);

    const auto before = stateOf (*p);
    const auto blob = wrap (text);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (stateOf (*p), before);
    EXPECT_EQ (p->presetManager.currentPresetName, "Before");

    folder.getChildFile ("Broken.talvex").replaceWithData (text.data(), text.size());
    EXPECT_FALSE (p->presetManager.loadPresetAt (0));
    EXPECT_EQ (stateOf (*p), before);
    EXPECT_EQ (p->presetManager.currentPresetName, "Before");

    // Valid UTF-8 and UTF-16 files still load.
    folder.getChildFile ("Broken.talvex").deleteFile();
    const juce::String good ("<PARAMETERS><PARAM id=\"cutoff\" value=\"440\"/><PARAM id=\"x\" value=\"\xc3\xa9\"/></PARAMETERS>");
    folder.getChildFile ("Eight.talvex").replaceWithText (good, false, false, "\n");
    folder.getChildFile ("Sixteen.talvex").replaceWithText (good.replace ("440", "660"), true, true, "\n");
    EXPECT_TRUE (p->presetManager.loadPresetAt (0));
    EXPECT_FLOAT_EQ (rawValue (*p, "cutoff"), 440.0f);
    EXPECT_TRUE (p->presetManager.loadPresetAt (1));
    EXPECT_FLOAT_EQ (rawValue (*p, "cutoff"), 660.0f);
}

// A processing instruction inside an element sent JUCE's parser round in
// circles for ever (a fuzzer timeout); a document with one is refused.
TEST_F (HostileInput, ProcessingInstructionInsideAnElementIsRefused)
{
    const char* text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<PARAMETERS><?pi data?>text<PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>";
    const auto before = stateOf (*p);
    const auto blob = wrap (bytesOf (text));
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (stateOf (*p), before);

    folder.getChildFile ("Loop.talvex").replaceWithText (text);
    EXPECT_FALSE (p->presetManager.loadPresetAt (0));
    EXPECT_EQ (stateOf (*p), before);
    EXPECT_EQ (p->presetManager.currentPresetName, "Before");
}

// A value outside its range left the tree saying something other than what
// the parameter holds, and later states and presets wrote that on.
TEST_F (HostileInput, StoredValuesAreTheParametersOwn)
{
    const auto text = bytesOf ("<PARAMETERS><PARAM id=\"girth\" value=\"1.5\"/>"
                               "<PARAM id=\"res\" value=\"-3\"/>"
                               "<PARAM id=\"egrAmount\" value=\"0.25\"/></PARAMETERS>");
    for (int pass = 0; pass < 2; ++pass)
    {
        // The second pass restores onto parameters that already hold the
        // clamped values, where the tree used to keep the text as given.
        const auto blob = wrap (text);
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FLOAT_EQ (rawValue (*p, "girth"), 1.0f);
        EXPECT_FLOAT_EQ (rawValue (*p, "res"), 0.0f);
        EXPECT_FLOAT_EQ (rawValue (*p, "egrAmount"), 0.25f);
        EXPECT_EQ (valueInState (*p, "girth").getFloatValue(), 1.0f);
        EXPECT_EQ (valueInState (*p, "res").getFloatValue(), 0.0f);
        EXPECT_EQ (valueInState (*p, "egrAmount").getFloatValue(), 0.25f);
    }

    const auto blob = stateOf (*p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    for (auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
}

// An exponent of many digits overflowed JUCE's number parser (found under
// UndefinedBehaviorSanitizer); it counts as not a number.
TEST_F (HostileInput, OverlongExponentIsNotANumber)
{
    const auto text = bytesOf ("<PARAMETERS><PARAM id=\"cutoff\" value=\"850\"/>"
                               "<PARAM id=\"gain\" value=\"1e99999999999\"/></PARAMETERS>");
    const auto blob = wrap (text);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (rawValue (*p, "cutoff"), 850.0f);
    EXPECT_FLOAT_EQ (rawValue (*p, "gain"), 0.5f);
}

namespace
{
std::vector<unsigned char> withBytes (const char* before, std::vector<unsigned char> bytes, const char* after)
{
    auto text = bytesOf (before);
    text.insert (text.end(), bytes.begin(), bytes.end());
    const auto rest = bytesOf (after);
    text.insert (text.end(), rest.begin(), rest.end());
    return text;
}

std::vector<unsigned char> nested (int depth)
{
    std::string text ("<PARAMETERS>");
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    text += "<PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>";
    return std::vector<unsigned char> (text.begin(), text.end());
}

std::vector<unsigned char> distinctAttributes (int count)
{
    std::string text ("<PARAMETERS><PARAM id=\"cutoff\" value=\"50\"");
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    text += "/></PARAMETERS>";
    return std::vector<unsigned char> (text.begin(), text.end());
}

std::vector<unsigned char> repeatedAttributes (int count)
{
    std::string text ("<PARAMETERS><PARAM id=\"cutoff\" value=\"50\"");
    for (int i = 0; i < count; ++i)
        text += " tilt=\"0.5\"";
    text += "/></PARAMETERS>";
    return std::vector<unsigned char> (text.begin(), text.end());
}
} // namespace

// Each text once crashed, hung or poisoned the instance, as a state blob and
// as a preset file alike. Each is now refused whole: nothing changes.
TEST_F (HostileInput, HostileTextsAreRefusedAsStateAndAsPreset)
{
    struct Case { const char* what; std::vector<unsigned char> text; };
    const Case cases[] = {
        // Overlong forms, a surrogate, a code point past U+10FFFF, a cut
        // sequence: JUCE's writer over-copied them into its buffer.
        { "C0 80 after the declaration", withBytes ("<?xml version=\"1.0\"?><PARAMETERS><PARAM id=\"cutoff\" value=\"50\"/>", { 0xc0, 0x80, 0xc1, 0x81 }, "</PARAMETERS>") },
        { "C1 81 in a value", withBytes ("<?xml version=\"1.0\"?><PARAMETERS metaLoadedPresetName=\"", { 0xc1, 0x81, 0xc1, 0x81 }, "\"><PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>") },
        { "E0 80 80 in a value", withBytes ("<PARAMETERS metaLoadedPresetName=\"", { 0xe0, 0x80, 0x80 }, "\"/>") },
        { "F0 80 80 80 in text", withBytes ("<PARAMETERS>", { 0xf0, 0x80, 0x80, 0x80 }, "</PARAMETERS>") },
        { "surrogate", withBytes ("<PARAMETERS>", { 0xed, 0xa0, 0x80 }, "</PARAMETERS>") },
        { "past U+10FFFF", withBytes ("<PARAMETERS>", { 0xf4, 0x90, 0x80, 0x80 }, "</PARAMETERS>") },
        { "cut sequence at the end", withBytes ("<PARAMETERS/>", { 0xe2, 0x82 }, "") },
        // In a name, JUCE kept the bytes and wrote them out again unescaped, so
        // no later state or preset of this instance would load.
        // C1 81 is an overlong "A", which JUCE takes as a name character.
        { "overlong letter in an element name", withBytes ("<PARAMETERS><PARAM id=\"cutoff\" value=\"50\"/><x", { 0xc1, 0x81 }, "/></PARAMETERS>") },
        { "overlong letter in an attribute name", withBytes ("<PARAMETERS a", { 0xc1, 0x81 }, "=\"1\"><PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>") },
        // JUCE expands entities recursively: a stack overflow in 91 bytes.
        { "recursive entity", bytesOf ("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x&a;\">]><PARAMETERS>&a;</PARAMETERS>") },
        { "entities without recursion", bytesOf ("<!DOCTYPE a [<!ENTITY b \"<PARAM id='cutoff' value='50'/>\">]><PARAMETERS>&b;</PARAMETERS>") },
        { "empty document type", bytesOf ("<!DOCTYPE PARAMETERS><PARAMETERS><PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>") },
        // JUCE's recursive parser overflowed its stack (8,000 levels on a
        // 1 MB stack), and took time growing with the square of the depth.
        { "30,000 nested elements", nested (30000) },
        { "nine nested elements", nested (8) },
        // The loop that kept the first of repeated attributes took seconds.
        { "repeated attributes", repeatedAttributes (900) },
        // As many distinct names: JUCE's tree took minutes on a megabyte of them.
        { "100,000 attributes", distinctAttributes (100000) },
        { "a repeated id", bytesOf ("<PARAMETERS><PARAM id=\"cutoff\" value=\"850\" id=\"tilt\"/></PARAMETERS>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = stateOf (*p);
        const auto blob = wrap (c.text);
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (stateOf (*p), before);
        EXPECT_EQ (p->presetManager.currentPresetName, "Before");

        folder.getChildFile ("Hostile.talvex").replaceWithData (c.text.data(), c.text.size());
        EXPECT_FALSE (p->presetManager.loadPresetAt (0));
        EXPECT_EQ (stateOf (*p), before);
        EXPECT_EQ (p->presetManager.currentPresetName, "Before");
    }

    // What a file may hold still loads: eight levels of elements, a
    // byte-order mark, names in any language.
    auto ok = nested (7);
    const unsigned char mark[] = { 0xef, 0xbb, 0xbf };
    ok.insert (ok.begin(), mark, mark + 3);
    folder.getChildFile ("Hostile.talvex").replaceWithData (ok.data(), ok.size());
    EXPECT_TRUE (p->presetManager.loadPresetAt (0));
    EXPECT_NEAR (rawValue (*p, "cutoff"), 50.0f, 0.01f);

    const auto named = bytesOf ("<PARAMETERS metaLoadedPresetName=\"Stra\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x8e\xb9\">"
                                "<PARAM id=\"cutoff\" value=\"70\"/></PARAMETERS>");
    const auto blob = wrap (named);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_NEAR (rawValue (*p, "cutoff"), 70.0f, 0.01f);
    EXPECT_EQ (p->presetManager.currentPresetName, juce::String::fromUTF8 ("Stra\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x8e\xb9"));

    // Whatever was accepted, what the instance writes loads into a fresh one.
    const auto saved = stateOf (*p);
    auto second = makeProcessor();
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*second), saved);
}

namespace
{
// A fresh instance must take what this one writes, preset name and all.
void expectStateLoadsElsewhere (TalvexAudioProcessor& p)
{
    const auto saved = stateOf (p);
    EXPECT_NE (talvex::parseStateBlob (saved.getData(), (int) saved.getSize()), nullptr);
    auto fresh = makeProcessor();
    fresh->presetManager.setCurrentPresetName ("not restored");
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (fresh->presetManager.currentPresetName, p.presetManager.currentPresetName);
    EXPECT_EQ (stateOf (*fresh), saved);
}

std::string repeatedText (const std::string& part, int count)
{
    std::string text;
    text.reserve (part.size() * (size_t) count);
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}
} // namespace

// A file name may hold bytes that XML cannot (Linux allows 01-1F, NTFS allows
// U+FFFE and U+FFFF). Such a name became the current one, and every state
// written afterwards held "&#1;", which no instance would read back: the
// project reopened at the defaults.
TEST_F (HostileInput, PresetNamesThatXmlCannotHoldAreCleaned)
{
    struct Case { const char* fileName; const char* shown; };
    const Case cases[] = {
        { "Bad\x01Name.talvex", "BadName" },
        { "Esc\x1b[0m.talvex", "Esc[0m" },
        { "Odd\xef\xbf\xbe.talvex", "Odd" },
        { "Odd\xef\xbf\xbf 2.talvex", "Odd 2" },
        { "\x02\x03.talvex", "Init" },
        { "Tab\tkept.talvex", "Tab\tkept" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        folder.deleteRecursively();
        folder.createDirectory();
        folder.getChildFile (juce::String::fromUTF8 (c.fileName)).replaceWithText ("<PARAMETERS><PARAM id=\"cutoff\" value=\"60\"/></PARAMETERS>");
        ASSERT_TRUE (p->presetManager.loadPresetAt (0));
        EXPECT_EQ (p->presetManager.currentPresetName, juce::String::fromUTF8 (c.shown));
        expectStateLoadsElsewhere (*p);
    }
}

// Input just under a cap was accepted, but what the instance wrote back grew
// past the caps (missing parameters added, ">" as "&gt;", letters as "&#N;"),
// so a fresh instance refused it, and a preset saved under the current name
// reported success and did not load.
TEST_F (HostileInput, WhatIsAcceptedIsWrittenBackSmall)
{
    std::string rootAttributes ("<PARAMETERS");
    for (int i = 0; i < 4090; ++i)
        rootAttributes += " a" + std::to_string (i) + "=\"\"";
    rootAttributes += "/>";

    const std::string param ("<PARAM id=\"cutoff\" value=\"55\"/>");
    struct Case { const char* what; std::string text; };
    const Case cases[] = {
        { "4,090 root attributes and no parameter", rootAttributes },
        { "4,090 children", "<PARAMETERS>" + repeatedText ("<x/>", 4090) + param + "</PARAMETERS>" },
        { "300 kB name of >", "<PARAMETERS metaLoadedPresetName=\"" + repeatedText (">", 300000) + "\">" + param + "</PARAMETERS>" },
        { "200 kB name of letters", "<PARAMETERS metaLoadedPresetName=\"" + repeatedText ("\xc3\xa9", 100000) + "\">" + param + "</PARAMETERS>" },
        { "a million-letter name", "<PARAMETERS metaLoadedPresetName=\"" + repeatedText ("a", 1040000) + "\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const std::vector<unsigned char> text (c.text.begin(), c.text.end());
        const auto blob = wrap (text);
        p->presetManager.setCurrentPresetName ("Before");
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_NE (talvex::parseStateBlob (blob.getData(), (int) blob.getSize()), nullptr);

        const auto saved = stateOf (*p);
        EXPECT_LT (saved.getSize(), 4096u);
        EXPECT_LE (p->presetManager.currentPresetName.getNumBytesAsUTF8(), 255u);
        expectStateLoadsElsewhere (*p);

        // The same text as a preset, then saved again under its name.
        folder.deleteRecursively();
        folder.createDirectory();
        folder.getChildFile ("Near Cap.talvex").replaceWithData (text.data(), text.size());
        ASSERT_TRUE (p->presetManager.loadPresetAt (0));
        ASSERT_TRUE (p->presetManager.savePresetWithName (p->presetManager.currentPresetName));
        EXPECT_LT (folder.getChildFile ("Near Cap.talvex").getSize(), 4096);
        EXPECT_TRUE (p->presetManager.loadPresetAt (0));
        expectStateLoadsElsewhere (*p);
    }
}
