#include "FuzzSupport.h"

#include "core/ParameterState.h"

// Host state blobs: whatever is accepted leaves every parameter finite and in
// range and the preset name as the blob says; whatever is rejected changes
// nothing.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    if (size > (1u << 20))
        return 0;

    auto& p = fuzzsupport::processor();
    const auto before = fuzzsupport::stateOf (p);
    const auto nameBefore = p.presetManager.currentPresetName;

    // What the product should make of it: the text JUCE's parser cannot take
    // safely is refused before it gets there.
    const auto xml = talvex::parseStateBlob (data, (int) size);
    const bool acceptable = xml != nullptr && xml->hasTagName ("PARAMETERS");
    juce::String expectedName = nameBefore;
    if (acceptable)
    {
        const auto tree = juce::ValueTree::fromXml (*xml);
        if (tree.hasProperty ("metaLoadedPresetName"))
            expectedName = tree.getProperty ("metaLoadedPresetName").toString();
        // Cut and cleaned so that it can be written back.
        expectedName = PresetManager::writableName (expectedName);
        if (expectedName.isEmpty())
            expectedName = "Init";
    }

    p.setStateInformation (data, (int) size);

    if (! acceptable)
    {
        check (fuzzsupport::stateOf (p) == before);
        check (p.presetManager.currentPresetName == nameBefore);
        return 0;
    }

    check (p.presetManager.currentPresetName == expectedName);
    fuzzsupport::checkParameters (p);
    fuzzsupport::checkStateRoundTrips (p);
    fuzzsupport::checkRendersFinite (p);
    return 0;
}
