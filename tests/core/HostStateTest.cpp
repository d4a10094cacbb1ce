/*
 * Tests saving and restoring the processor's host state: the blob's binary wrapper and XML layout,
 * round trips into a second instance, refusal of malformed blobs, root tags in any case, values
 * that are not numbers, and the place in the preset list. Blobs are built from XML text with
 * blobFromXml and applied through setStateInformation. Refusal is checked by restoring onto an
 * instance made by makeChangedProcessor and confirming with expectUnchanged that its parameters
 * and preset name are as they were. The last test writes two presets into the shared preset folder
 * and deletes them when it is done.
 */
#include <gtest/gtest.h>

#include "TalvexAudioProcessorTestAccess.h"
#include "engine/ScaffoldEngineTestAccess.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// An id and a plain parameter value, used both for the defaults and for the values the round-trip
// test sets.
struct Default
{
    const char* id;
    float value;
};

// The plain value each of the 23 parameters holds on a fresh instance. The first test expects each
// as a PARAM child, and the round-trip test uses it as the full list of ids to compare.
const Default defaults[] = {
    { "depth", 0.2f }, { "girth", 0.0f }, { "harmony", 0.0f }, { "gain", 0.5f },
    { "cutoff", 20000.0f }, { "res", 1.0f }, { "attack", 0.1f }, { "decay", 0.3f },
    { "sustain", 0.8f }, { "release", 0.5f }, { "filterAttack", 0.1f }, { "filterDecay", 0.3f },
    { "filterSustain", 0.7f }, { "filterRelease", 0.5f }, { "egrAmount", 0.0f }, { "envWarp", 0.0f },
    { "glideTime", 0.05f }, { "tilt", 0.0f }, { "inversion", 0.0f }, { "hpCutoff", 35.0f },
    { "kbTrack", 0.0f }, { "filterOverload", 0.0f }, { "harmonyQuantize", 0.0f },
};

juce::MemoryBlock stateOf (TalvexAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// If the text does not parse, the block stays empty, so a restore from it sees size 0.
juce::MemoryBlock blobFromXml (const char* xmlText)
{
    juce::MemoryBlock blob;
    auto xml = juce::parseXML (juce::String (xmlText));
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

void restore (TalvexAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
}

// The caller must leave at least four bytes after offset; the first test asserts more than 9 bytes
// before reading at 4.
juce::uint32 readLittleEndian32 (const juce::MemoryBlock& blob, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + offset);
}

// An instance that is plainly not in its fresh state.
std::unique_ptr<TalvexAudioProcessor> makeChangedProcessor()
{
    auto p = makeProcessor();
    setParameter (*p, "cutoff", 1000.0f);
    setParameter (*p, "gain", 0.25f);
    setParameter (*p, "inversion", 2.0f);
    // The name "Keep" lets the "no name" case show that a blob without a name leaves the current
    // one alone.
    p->presetManager.setCurrentPresetName ("Keep");
    return p;
}

// Checks each value makeChangedProcessor set, so any change a refused blob made would show here.
void expectUnchanged (TalvexAudioProcessor& p)
{
    EXPECT_NEAR (rawValue (p, "cutoff"), 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ (rawValue (p, "gain"), 0.25f);
    EXPECT_FLOAT_EQ (rawValue (p, "inversion"), 2.0f);
    EXPECT_EQ (p.presetManager.currentPresetName, juce::String ("Keep"));
    EXPECT_EQ (p.apvts.state.getType().toString(), juce::String ("PARAMETERS"));
}
} // namespace

TEST (HostState, FreshBlobIsWrappedXmlOfTheDefaults)
{
    auto p = makeProcessor();
    const auto blob = stateOf (*p);
    // The wrapper takes 8 header bytes and a terminating zero, so only a blob above 9 bytes holds
    // any XML text.
    ASSERT_GT (blob.getSize(), 9u);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length at bytes 4 to 7 counts only the text. It is the total minus the 8 header bytes
    // and the trailing zero, so a 1009-byte blob carries 1000.
    EXPECT_EQ (readLittleEndian32 (blob, 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8,
                                                             (int) blob.getSize() - 9));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), juce::String ("PARAMETERS"));
    // A fresh instance saves the name "Init", and the root carries no other attribute.
    EXPECT_EQ (xml->getStringAttribute ("metaLoadedPresetName"), juce::String ("Init"));
    EXPECT_EQ (xml->getNumAttributes(), 1);
    // One PARAM child per parameter, matching the 23 entries of defaults.
    EXPECT_EQ (xml->getNumChildElements(), 23);
    for (const auto& d : defaults)
    {
        SCOPED_TRACE (d.id);
        const auto* child = xml->getChildByAttribute ("id", d.id);
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (child->getTagName(), juce::String ("PARAM"));
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), d.value);
    }

    // The live tree is not touched by saving.
    EXPECT_FALSE (p->apvts.state.hasProperty ("metaLoadedPresetName"));

    // A block that held something before holds only the state afterwards.
    juce::MemoryBlock reused (5000, true);
    // The block starts as 5000 zero bytes. Saving replaces its contents, so it comes out equal to
    // the fresh blob, not 5000 bytes long.
    p->getStateInformation (reused);
    EXPECT_EQ (reused, blob);
}

TEST (HostState, RoundTripIntoASecondInstance)
{
    // These set 17 of the 23 ids. The six envelope settings not listed stay at their defaults in
    // both instances, so comparing every id also covers parameters the blob carries unchanged.
    const Default changes[] = {
        { "depth", 0.65f }, { "girth", 0.3f }, { "harmony", 0.25f }, { "gain", 0.8f },
        { "cutoff", 675.625f }, { "res", 3.5f }, { "attack", 0.002f }, { "release", 7.5f },
        { "egrAmount", -0.42f }, { "envWarp", 0.123f }, { "glideTime", 1.25f }, { "tilt", -0.75f },
        { "inversion", 4.0f }, { "hpCutoff", 120.0f }, { "kbTrack", 0.5f }, { "filterOverload", 0.33f },
        { "harmonyQuantize", 1.0f },
    };

    auto first = makeProcessor();
    for (const auto& c : changes)
        setParameter (*first, c.id, c.value);
    first->presetManager.setCurrentPresetName ("Warm Pad");
    const auto blob = stateOf (*first);

    auto second = makeProcessor();
    restore (*second, blob);

    for (const auto& d : defaults)
        EXPECT_EQ (rawValue (*second, d.id), rawValue (*first, d.id)) << d.id;
    EXPECT_EQ (second->presetManager.currentPresetName, juce::String ("Warm Pad"));
    EXPECT_EQ (second->apvts.state.getType().toString(), juce::String ("PARAMETERS"));
    // Saving the restored instance gives the first blob byte for byte, so a restore keeps all that
    // the blob held.
    EXPECT_EQ (stateOf (*second), blob);

    // The restored values reach the engine with the next block.
    second->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    second->processBlock (buffer, midi);
    auto& engine = ProcessorAccess::engine (*second);
    EXPECT_FLOAT_EQ (EngineAccess::depth (engine), rawValue (*first, "depth"));
    EXPECT_TRUE (EngineAccess::harmonyQuantize (engine));
    // This checks the smoother's target, not its current value, which a smoother moves toward over
    // time rather than in one block.
    EXPECT_FLOAT_EQ (EngineAccess::inversionSmoothed (engine).getTargetValue(), 4.0f);
}

TEST (HostState, BadBlobsChangeNothing)
{
    // The control blob. Most bad cases are cut or altered copies of it, and the final restore
    // shows it alone changes cutoff and the name.
    const auto good = blobFromXml ("<PARAMETERS metaLoadedPresetName=\"Bad\"><PARAM id=\"cutoff\" value=\"50\"/></PARAMETERS>");

    struct BadBlob
    {
        const char* name;
        juce::MemoryBlock data;
        int size;
        bool nullData = false;
    };

    // This marks a case that passes its data's own size. The minimum int cannot match any explicit
    // size used here: 0, -4, 8 or the good blob's size.
    constexpr int ownSize = std::numeric_limits<int>::min();
    std::vector<BadBlob> cases;
    // A null pointer paired with a nonzero size.
    cases.push_back ({ "null data", good, (int) good.getSize(), true });
    cases.push_back ({ "size 0", good, 0 });
    cases.push_back ({ "negative size", good, -4 });
    // Eight bytes hold the header but no text.
    cases.push_back ({ "8 bytes", good, 8 });
    {
        juce::MemoryBlock noMagic (100, true);
        noMagic.fillWith ('x');
        cases.push_back ({ "100 bytes without the wrapper", noMagic, ownSize });
    }
    {
        juce::MemoryBlock notXml;
        juce::MemoryOutputStream out (notXml, false);
        const juce::String text ("this is <not xml");
        // writeInt writes little-endian, giving the same four header bytes the first test checks.
        // The true length follows, so only the content is at fault.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        cases.push_back ({ "header over text that is not XML", notXml, ownSize });
    }
    {
        auto highBit = good;
        // Byte 7 is the top byte of the little-endian length, so setting its high bit makes the
        // length at least 2^31 and leaves the rest as it was.
        static_cast<juce::uint8*> (highBit.getData())[7] |= 0x80;
        cases.push_back ({ "length with its highest bit set", highBit, ownSize });
    }
    {
        auto zeroLength = good;
        // Overwrites bytes 4 to 7, the length field, with zeros.
        zeroLength.copyFrom ("\0\0\0\0", 4, 4);
        cases.push_back ({ "length 0", zeroLength, ownSize });
    }
    cases.push_back ({ "another root", blobFromXml ("<PRESET metaLoadedPresetName=\"Bad\"><PARAM id=\"cutoff\" value=\"50\"/></PRESET>"), ownSize });
    // PARAMETER is PARAMETERS less its last letter, so the root must match the whole name, not a
    // prefix.
    cases.push_back ({ "a near-miss root", blobFromXml ("<PARAMETER metaLoadedPresetName=\"Bad\"><PARAM id=\"cutoff\" value=\"50\"/></PARAMETER>"), ownSize });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeChangedProcessor();
        p->setStateInformation (c.nullData ? nullptr : c.data.getData(), c.size == ownSize ? (int) c.data.getSize() : c.size);
        expectUnchanged (*p);
    }

    // The same good blob is accepted, so the cases above fail for their fault.
    auto p = makeChangedProcessor();
    restore (*p, good);
    EXPECT_NEAR (rawValue (*p, "cutoff"), 50.0f, 0.01f);
    EXPECT_EQ (p->presetManager.currentPresetName, juce::String ("Bad"));
}

TEST (HostState, RootTagInAnyCaseAndThePresetName)
{
    struct NameCase
    {
        const char* name;
        const char* xml;
        const char* presetName;
    };
    // Any case of the root is accepted. An empty name becomes "Init", while a missing name
    // attribute keeps the current "Keep".
    const NameCase cases[] = {
        { "lower-case root", "<parameters metaLoadedPresetName=\"Lower\"><PARAM id=\"cutoff\" value=\"500\"/></parameters>", "Lower" },
        { "mixed-case root", "<Parameters metaLoadedPresetName=\"Mixed\"><PARAM id=\"cutoff\" value=\"500\"/></Parameters>", "Mixed" },
        { "empty name", "<PARAMETERS metaLoadedPresetName=\"\"><PARAM id=\"cutoff\" value=\"500\"/></PARAMETERS>", "Init" },
        { "no name", "<PARAMETERS><PARAM id=\"cutoff\" value=\"500\"/></PARAMETERS>", "Keep" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = makeChangedProcessor();
        restore (*p, blobFromXml (c.xml));
        EXPECT_NEAR (rawValue (*p, "cutoff"), 500.0f, 0.01f);
        EXPECT_FLOAT_EQ (rawValue (*p, "gain"), 0.25f); // no child: keeps its value
        EXPECT_FLOAT_EQ (rawValue (*p, "inversion"), 2.0f);
        EXPECT_EQ (p->presetManager.currentPresetName, juce::String (c.presetName));
        // The live tree takes the proper root whatever case the blob used.
        EXPECT_EQ (p->apvts.state.getType().toString(), juce::String ("PARAMETERS"));

        // Saved again, the state carries the proper root and the current name.
        auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (*p).getData(), (int) stateOf (*p).getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), juce::String ("PARAMETERS"));
        EXPECT_EQ (xml->getStringAttribute ("metaLoadedPresetName"), juce::String (c.presetName));
        // Saving writes all 23 parameters even though the blob held only cutoff.
        EXPECT_EQ (xml->getNumChildElements(), 23);
    }
}

TEST (HostState, ValuesThatAreNotNumbersGiveTheDefault)
{
    auto p = makeChangedProcessor();
    // nan, inf, -inf and the overflowing 1e999 each set that parameter to its default. The
    // ordinary 2.5 in the same blob still applies, and the name is still taken.
    restore (*p, blobFromXml ("<PARAMETERS metaLoadedPresetName=\"Odd\">"
                              "<PARAM id=\"cutoff\" value=\"nan\"/>"
                              "<PARAM id=\"gain\" value=\"inf\"/>"
                              "<PARAM id=\"inversion\" value=\"-inf\"/>"
                              "<PARAM id=\"hpCutoff\" value=\"1e999\"/>"
                              "<PARAM id=\"res\" value=\"2.5\"/>"
                              "</PARAMETERS>"));
    EXPECT_FLOAT_EQ (rawValue (*p, "cutoff"), 20000.0f);
    EXPECT_FLOAT_EQ (rawValue (*p, "gain"), 0.5f);
    EXPECT_FLOAT_EQ (rawValue (*p, "inversion"), 0.0f);
    EXPECT_FLOAT_EQ (rawValue (*p, "hpCutoff"), 35.0f);
    EXPECT_FLOAT_EQ (rawValue (*p, "res"), 2.5f);
    EXPECT_EQ (p->presetManager.currentPresetName, juce::String ("Odd"));

    // And the next block renders finite output from them.
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A note at sample 0 makes the block sound with the restored values, so non-finite values
    // would show in the output.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    p->processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}

TEST (HostState, RestoreKeepsThePlaceInThePresetList)
{
    auto p = makeProcessor();
    // Saving presets moves the current index to a real entry, which is asserted to be 0 or more.
    ASSERT_TRUE (p->presetManager.savePresetWithName ("Host State A"));
    ASSERT_TRUE (p->presetManager.savePresetWithName ("Host State B"));
    const int index = p->presetManager.currentPresetIndex;
    ASSERT_GE (index, 0);

    restore (*p, blobFromXml ("<PARAMETERS metaLoadedPresetName=\"Elsewhere\"><PARAM id=\"res\" value=\"3\"/></PARAMETERS>"));
    EXPECT_EQ (p->presetManager.currentPresetName, juce::String ("Elsewhere"));
    // A restore changes only the name; the index into the preset list stays where saving left it.
    EXPECT_EQ (p->presetManager.currentPresetIndex, index);

    // Leave the shared preset folder as other tests expect it.
    for (const auto* name : { "Host State A", "Host State B" })
        p->presetManager.presetFolder.getChildFile (juce::String (name) + ".talvex").deleteFile();
}
