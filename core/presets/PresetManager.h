#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>


// The preset folder, its sorted list of ".talvex" files, loading, stepping,
// saving and the settings file that remembers a chosen folder. Used on the
// message thread only, so it takes no lock.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& apvts,
                   const juce::String& productName,
                   const juce::String& makerName,
                   const juce::String& presetExtension);
    ~PresetManager();

    // The longest name, in UTF-8 bytes, that a preset or its file may have.
    static constexpr int maxNameBytes = 255;

    // Lists the folder again unless it is known to be unchanged since the
    // last listing; cheap to call for every user action.
    void refreshPresetList();
    bool loadPresetAt (int index);
    bool loadNextPreset();
    bool loadPreviousPreset();
    void setCurrentPresetName (const juce::String& name);
    void savePresetToFile (juce::File file);
    bool savePresetWithName (const juce::String& name);
    juce::String presetFileNameFor (const juce::String& name) const;

    // The file that saving under this name writes: a listed preset of the same
    // shown name, whatever the letter case of its extension, or a new file in
    // the preset folder; the empty file when nothing of the name is left.
    juce::File presetFileFor (const juce::String& name);

    // The name as a state or preset can hold it: without the characters XML
    // cannot carry, cut to maxNameBytes.
    static juce::String writableName (const juce::String& name);
    bool setPresetFolder (const juce::File& folder);

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::String productName;
    juce::String makerName;
    juce::String presetExtension;

public:
    // Read by the editor and the host state; changed only through the calls above.
    juce::File presetFolder;
    // Sorted by the shown names in natural order without regard to letter
    // case, ties broken the same way on every machine.
    juce::Array<juce::File> presetFiles;
    juce::StringArray presetNames;
    int currentPresetIndex = -1;
    juce::String currentPresetName { "Init" };

private:
    // The settings file is read through the untrusted-text reader and written
    // by a save that cannot lose it, so JUCE's PropertiesFile, which does
    // neither, only names the file.
    juce::File settingsFile;
    juce::PropertySet settings;

    // What the list was made from; it is reused while these still hold.
    juce::File listedFolder;
    juce::int64 listedStamp = 0;
    juce::int64 listedAt = 0;

    bool listIsCurrent() const;
    void listFolder();
    bool writePresetFile (juce::File file);
    bool writeSettings (const juce::PropertySet& values) const;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
