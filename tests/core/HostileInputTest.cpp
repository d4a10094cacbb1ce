#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"

#include <cstring>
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

// A value outside its range, or one given twice, left the tree saying
// something other than what the parameter holds, and later states and
// presets wrote that on.
TEST_F (HostileInput, StoredValuesAreTheParametersOwn)
{
    const auto text = bytesOf ("<PARAMETERS><PARAM id=\"girth\" value=\"1.5\"/>"
                               "<PARAM id=\"res\" value=\"-3\"/>"
                               "<PARAM id=\"egrAmount\" value=\"0.25\" value=\"7\"/></PARAMETERS>");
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

// A second "id" in one element: the first is the one read, but JUCE's writer
// kept the last, so the saved state gave the value to another parameter.
// An exponent of many digits overflowed JUCE's number parser (found under
// UndefinedBehaviorSanitizer); it counts as not a number.
TEST_F (HostileInput, DuplicateIdsAndOverlongExponents)
{
    const auto text = bytesOf ("<PARAMETERS><PARAM id=\"cutoff\" value=\"850\" id=\"tilt\"/>"
                               "<PARAM id=\"gain\" value=\"1e99999999999\"/></PARAMETERS>");
    const auto blob = wrap (text);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (rawValue (*p, "cutoff"), 850.0f);
    EXPECT_FLOAT_EQ (rawValue (*p, "tilt"), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (*p, "gain"), 0.5f);

    const auto saved = stateOf (*p);
    auto second = makeProcessor();
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (rawValue (*second, "cutoff"), 850.0f);
    EXPECT_FLOAT_EQ (rawValue (*second, "tilt"), 0.0f);
}
