#include "FuzzSupport.h"

#include "core/UntrustedXmlReader.h"

// Preset files: a file that loads leaves every parameter finite and in range;
// one that does not load changes neither the parameters, the name nor the
// place in the list. What a loaded preset saves again loads again.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using fuzzsupport::check;

    if (size > (1u << 20))
        return 0;

    auto& p = fuzzsupport::processor();
    auto& presets = p.presetManager;
    const auto file = presets.presetFolder.getChildFile ("Fuzz.talvex");
    if (! file.replaceWithData (data, size))
        return 0;

    presets.refreshPresetList();
    const auto before = fuzzsupport::stateOf (p);
    const auto nameBefore = presets.currentPresetName;
    const auto indexBefore = presets.currentPresetIndex;

    const auto xml = talvex::UntrustedXmlReader::parseFileText (data, size);
    const bool acceptable = xml != nullptr && xml->hasTagName ("PARAMETERS");

    const bool loaded = presets.loadPresetAt (0);
    check (loaded == acceptable);

    if (! loaded)
    {
        check (fuzzsupport::stateOf (p) == before);
        check (presets.currentPresetName == nameBefore);
        check (presets.currentPresetIndex == indexBefore);
        return 0;
    }

    check (presets.currentPresetName == "Fuzz");
    check (presets.currentPresetIndex == 0);
    fuzzsupport::checkParameters (p);
    fuzzsupport::checkStateRoundTrips (p);

    // Saved again under its name, the preset is small, passes the reader and
    // loads with the same values.
    const auto values = fuzzsupport::parameterValues (p);
    check (presets.savePresetWithName (presets.currentPresetName));
    juce::MemoryBlock saved;
    check (file.loadFileAsData (saved) && saved.getSize() <= fuzzsupport::maxWrittenBytes);
    check (talvex::UntrustedXmlReader::parseFileText (saved.getData(), saved.getSize()) != nullptr);
    check (presets.loadPresetAt (0) && presets.currentPresetName == "Fuzz");
    fuzzsupport::checkSameValues (p, values);

    fuzzsupport::checkRendersFinite (p);
    return 0;
}
