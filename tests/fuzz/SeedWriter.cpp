/*
 * Builds the seed corpus for the two fuzz targets: State gets host state blobs in JUCE's
 * binary-wrapped XML, Preset gets preset-file text. A real processor and its preset manager write
 * the first seeds, so those match the product's own formats exactly. Edited copies of its state
 * tree and hand-written raw texts follow; the raw texts never pass through an XML writer, so they
 * can hold text that no serialiser would produce. HOME is pointed at a fresh temporary folder
 * before JUCE or the processor starts, and the manager's preset folder is deleted at the end.
 */
#include "FuzzSupport.h"

#include <iostream>
#include <string>

// Writes the fuzz targets' seed files, from what a real processor writes:
//   TalvexFuzzSeeds <folder>  makes <folder>/State and <folder>/Preset.
namespace
{
// Takes a plain value in the parameter's own units and converts it through that parameter's range.
// If inversion runs 0 to 5, for example, 4 becomes 0.8. The id must name a parameter the
// processor's tree holds.
void setParameter (TalvexAudioProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Each call parses the processor's current blob into a new tree, so edits made for one seed never
// carry into the next.
std::unique_ptr<juce::XmlElement> stateXml (TalvexAudioProcessor& p)
{
    const auto blob = fuzzsupport::stateOf (p);
    return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
}

// Sets the value attribute as raw text on every child whose id matches, so strings such as "nan"
// go in unchanged. An id that no child carries changes nothing.
void setValue (juce::XmlElement& root, const char* id, const char* text)
{
    for (auto* child : root.getChildIterator())
        if (child->getStringAttribute ("id") == id)
            child->setAttribute ("value", text);
}

// Stores the tree the way a host stores state, in JUCE's binary-wrapped form.
void writeBlob (const juce::File& folder, const char* name, const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    folder.getChildFile (name).replaceWithData (blob.getData(), blob.getSize());
}

// Writes the tree as XML text, the form a preset file takes.
void writePreset (const juce::File& folder, const char* name, const juce::XmlElement& xml)
{
    xml.writeTo (folder.getChildFile (name));
}

// Text as it is, both as a state blob and as a preset file.
void writeRawSeed (const juce::File& stateFolder, const juce::File& presetFolder, const char* name, const std::string& text)
{
    // The blob is built by hand with the same layout: a four-byte magic word, the text's length,
    // the text, then one zero byte. Text that is not well-formed XML therefore still reaches a
    // state reader intact.
    juce::MemoryBlock blob;
    const juce::uint32 magic = 0x21324356, length = (juce::uint32) text.size();
    blob.append (&magic, 4);
    blob.append (&length, 4);
    blob.append (text.data(), text.size());
    // Appending one byte of an empty literal adds the terminating zero, which the stored length
    // does not count.
    blob.append ("", 1);
    stateFolder.getChildFile (juce::String (name) + ".bin").replaceWithData (blob.getData(), blob.getSize());
    // The preset file gets the bare text, with no header and no terminator.
    presetFolder.getChildFile (juce::String (name) + ".talvex").replaceWithData (text.data(), text.size());
}

// Joins count copies of part; a count of zero or less gives an empty string.
std::string repeated (const std::string& part, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}
} // namespace

int main (int argc, char** argv)
{
    // Any argument count other than one folder returns 2 without writing anything.
    if (argc != 2)
    {
        std::cerr << "usage: TalvexFuzzSeeds <folder>\n";
        return 2;
    }
    // A relative folder resolves against the working directory.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    fuzzsupport::usePrivateHome();
    // Declared before the processor, so the unique_ptr below is destroyed first and the processor
    // never outlives JUCE.
    juce::ScopedJuceInitialiser_GUI juceInit;

    const auto stateFolder = out.getChildFile ("State");
    const auto presetFolder = out.getChildFile ("Preset");
    stateFolder.createDirectory();
    presetFolder.createDirectory();

    // The processor is never prepared to play; only its state writing and preset manager are used.
    auto p = std::make_unique<TalvexAudioProcessor>();
    auto& presets = p->presetManager;

    // A fresh instance, as the host first stores it and as a first preset.
    juce::MemoryBlock fresh;
    // The state is taken before any change, so this blob holds every default.
    p->getStateInformation (fresh);
    stateFolder.getChildFile ("fresh.bin").replaceWithData (fresh.getData(), fresh.getSize());
    presets.savePresetWithName ("Init Copy");
    // The copy is the manager's own output, so the preset seed matches the real file format byte
    // for byte.
    presets.presetFolder.getChildFile ("Init Copy.talvex").copyFileTo (presetFolder.getChildFile ("fresh.talvex"));

    // After a few moves, saved as a named preset.
    setParameter (*p, "cutoff", 850.0f);
    setParameter (*p, "res", 0.9f);
    setParameter (*p, "inversion", 4.0f);
    setParameter (*p, "harmonyQuantize", 1.0f);
    setParameter (*p, "glideTime", 1.5f);
    setParameter (*p, "gain", 0.8f);
    presets.savePresetWithName ("Warm Pad");
    presets.presetFolder.getChildFile ("Warm Pad.talvex").copyFileTo (presetFolder.getChildFile ("moved.talvex"));
    juce::MemoryBlock moved;
    // This blob is halved again further down for the truncated seed, so it must be saved to disk
    // here first.
    p->getStateInformation (moved);
    stateFolder.getChildFile ("moved.bin").replaceWithData (moved.getData(), moved.getSize());

    // Lower-case root: accepted.
    auto xml = stateXml (*p);
    // Only the root's tag changes; every child and attribute stays as written.
    xml->setTagName ("parameters");
    writeBlob (stateFolder, "lowercase-root.bin", *xml);
    writePreset (presetFolder, "lowercase-root.talvex", *xml);

    // Values that are not numbers, and one far outside its range.
    xml = stateXml (*p);
    setValue (*xml, "cutoff", "nan");
    // "inf" and "1e999" are both infinite once read as a float, and -7 lies below any range that
    // starts at zero.
    setValue (*xml, "gain", "inf");
    setValue (*xml, "res", "1e999");
    setValue (*xml, "depth", "-7");
    writeBlob (stateFolder, "nan-value.bin", *xml);
    writePreset (presetFolder, "nan-value.talvex", *xml);

    // A few parameters only, an empty name, no name at all.
    juce::XmlElement partial ("PARAMETERS");
    // The name attribute is present but empty, unlike the no-name seeds written after the removal
    // below.
    partial.setAttribute ("metaLoadedPresetName", "");
    auto* child = partial.createNewChildElement ("PARAM");
    child->setAttribute ("id", "harmony");
    child->setAttribute ("value", 0.25);
    child = partial.createNewChildElement ("PARAM");
    // No parameter carries this id.
    child->setAttribute ("id", "nosuch");
    child->setAttribute ("value", 3.0);
    // This child has an id but no value attribute.
    partial.createNewChildElement ("PARAM")->setAttribute ("id", "tilt");
    writeBlob (stateFolder, "partial-empty-name.bin", partial);
    // The empty-name blob is written before the attribute is removed; the next two seeds use the
    // same tree without a name.
    partial.removeAttribute ("metaLoadedPresetName");
    writePreset (presetFolder, "partial.talvex", partial);
    writeBlob (stateFolder, "partial-no-name.bin", partial);

    // Rejected: another root, text that is not XML.
    xml = stateXml (*p);
    // A root with another tag, which a reader that requires PARAMETERS refuses.
    xml->setTagName ("SETTINGS");
    writeBlob (stateFolder, "other-root.bin", *xml);
    writePreset (presetFolder, "other-root.talvex", *xml);
    const auto text = stateXml (*p)->toString();
    // Half the characters cut the text mid-element, so it is not well-formed.
    presetFolder.getChildFile ("truncated.talvex").replaceWithText (text.substring (0, text.length() / 2));
    // Halving the blob leaves its header claiming a text length longer than the bytes left after
    // it.
    moved.setSize (moved.getSize() / 2);
    stateFolder.getChildFile ("truncated.bin").replaceWithData (moved.getData(), moved.getSize());

    // Texts that once crashed, hung or poisoned the instance.
    const std::string declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    const std::string param ("<PARAM id=\"cutoff\" value=\"50\"/>");
    writeRawSeed (stateFolder, presetFolder, "overlong-after-declaration",
                  declaration + "<PARAMETERS>" + param + "\xc0\x80\xc1\x81</PARAMETERS>");
    writeRawSeed (stateFolder, presetFolder, "recursive-entity",
                  "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x&a;\">]><PARAMETERS>&a;</PARAMETERS>");
    // 16,000 opening tags that are never closed.
    writeRawSeed (stateFolder, presetFolder, "deep-nesting", "<PARAMETERS>" + repeated ("<a>", 16000));
    // One element that carries the same attribute 900 times.
    writeRawSeed (stateFolder, presetFolder, "repeated-attributes",
                  "<PARAMETERS><PARAM id=\"cutoff\" value=\"50\"" + repeated (" tilt=\"0.5\"", 900) + "/></PARAMETERS>");
    // The overlong bytes sit inside an attribute name and inside an element name, rather than in
    // text.
    writeRawSeed (stateFolder, presetFolder, "overlong-in-names",
                  "<PARAMETERS a\xc1\x81=\"1\">" + param + "<x\xc1\x81/></PARAMETERS>");
    // Seven nested levels inside the root make eight in all; the name is a multi-byte sequence.
    writeRawSeed (stateFolder, presetFolder, "eight-levels",
                  declaration + "<PARAMETERS metaLoadedPresetName=\"\xe2\x82\xac\">" + param
                      + repeated ("<a>", 7) + repeated ("</a>", 7) + "</PARAMETERS>");

    // Just under the reader's caps, or far past the name's: accepted, and what
    // the instance writes back must stay small enough to load again.
    std::string attributes;
    // 4,090 distinct empty attributes, a0 to a4089, all on the root.
    for (int i = 0; i < 4090; ++i)
        attributes += " a" + std::to_string (i) + "=\"\"";
    writeRawSeed (stateFolder, presetFolder, "near-cap-attributes", "<PARAMETERS" + attributes + "/>");
    // 4,094 empty elements plus one PARAM make 4,095 children.
    writeRawSeed (stateFolder, presetFolder, "near-cap-elements", "<PARAMETERS>" + repeated ("<x/>", 4094) + param + "</PARAMETERS>");
    // Wraps a name in the root's name attribute, next to one valid parameter.
    const auto named = [&] (const std::string& name) {
        return "<PARAMETERS metaLoadedPresetName=\"" + name + "\">" + param + "</PARAMETERS>";
    };
    // 300,000 copies of one character, far longer than any name an instance keeps.
    writeRawSeed (stateFolder, presetFolder, "name-of-escapes", named (repeated (">", 300000)));
    // 100,000 copies of a two-byte sequence make 200,000 bytes.
    writeRawSeed (stateFolder, presetFolder, "name-of-letters", named (repeated ("\xc3\xa9", 100000)));
    // 85 copies of a three-byte sequence plus one letter make 256 bytes.
    writeRawSeed (stateFolder, presetFolder, "name-at-cap", named (repeated ("\xe2\x82\xac", 85) + "x"));
    // Character references for tab, newline and carriage return, then the standard entities for
    // less-than, ampersand and quote.
    writeRawSeed (stateFolder, presetFolder, "name-with-tab-and-newline", named ("a&#9;b&#10;c&#13;d&lt;&amp;&quot;"));

    // Removes both presets the manager saved above; the copies under the output folder remain.
    presets.presetFolder.deleteRecursively();
    return 0;
}
