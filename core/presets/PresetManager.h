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

    void refreshPresetList();
    bool loadPresetAt (int index);
    bool loadNextPreset();
    bool loadPreviousPreset();
    void setCurrentPresetName (const juce::String& name);
    void savePresetToFile (juce::File file);
    bool savePresetWithName (const juce::String& name);
    juce::String presetFileNameFor (const juce::String& name) const;
    bool setPresetFolder (const juce::File& folder);

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::String productName;
    juce::String makerName;
    juce::String presetExtension;

public:
    // Read by the editor and the host state; changed only through the calls above.
    juce::File presetFolder;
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

    bool writePresetFile (juce::File file);
    bool writeSettings (const juce::PropertySet& values) const;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
