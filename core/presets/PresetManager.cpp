#include "core/presets/PresetManager.h"

#include "core/ParameterState.h"
#include "core/UntrustedXmlReader.h"
#include "core/presets/SafeFileAccess.h"

#include <algorithm>

namespace
{
const char* const presetPathKey = "presetPath";
const char* const settingsTag = "PROPERTIES";
const char* const allowedNameCharacters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ";
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& apvts,
                              const juce::String& product,
                              const juce::String& maker,
                              const juce::String& extension)
    : valueTreeState (apvts),
      productName (product),
      makerName (maker),
      presetExtension (extension)
{
    juce::PropertiesFile::Options options;
    options.applicationName = productName;
    options.filenameSuffix = "settings";
    options.folderName = makerName;
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    settingsFile = options.getDefaultFile();

    // Read as JUCE's PropertiesFile reads its XML form; anything else is a
    // missing settings file.
    juce::MemoryBlock text;
    if (SafeFileAccess::readRegularFile (settingsFile, talvex::UntrustedXmlReader::maxTextBytes, text))
        if (const auto xml = talvex::UntrustedXmlReader::parseFileText (text.getData(), text.getSize()))
            if (xml->hasTagName (settingsTag))
                settings.restoreFromXml (*xml);

    presetFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                       .getChildFile (makerName)
                       .getChildFile (productName)
                       .getChildFile ("Presets");

    // A relative path would depend on the host's working folder: only an
    // absolute one is taken.
    const auto savedPath = settings.getValue (presetPathKey, {});

    if (savedPath.isNotEmpty() && juce::File::isAbsolutePath (savedPath))
    {
        const juce::File saved (savedPath);

        if (saved.isDirectory() || ! saved.exists())
            presetFolder = saved;
    }

    if (! presetFolder.exists())
        presetFolder.createDirectory();

    refreshPresetList();
}

PresetManager::~PresetManager() = default;

void PresetManager::refreshPresetList()
{
    if (! presetFolder.exists())
        presetFolder.createDirectory();

    presetFiles.clearQuick();
    presetNames.clearQuick();

    // The extension is matched without regard to case on every platform.
    presetFiles = SafeFileAccess::findRegularFiles (presetFolder, presetExtension);

    std::sort (presetFiles.begin(), presetFiles.end(), [] (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    });

    for (const auto& file : presetFiles)
        presetNames.add (file.getFileNameWithoutExtension());

    if (presetFiles.isEmpty())
        currentPresetIndex = -1;
    else
        currentPresetIndex = juce::jlimit (0, presetFiles.size() - 1, currentPresetIndex);
}

bool PresetManager::loadPresetAt (int index)
{
    refreshPresetList();

    if (index < 0 || index >= presetFiles.size())
        return false;

    const auto file = presetFiles.getReference (index);

    juce::MemoryBlock text;
    if (! SafeFileAccess::readRegularFile (file, talvex::UntrustedXmlReader::maxTextBytes, text))
        return false;

    const auto xml = talvex::UntrustedXmlReader::parseFileText (text.getData(), text.getSize());

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType().toString()))
        return false;

    talvex::replaceParameterState (valueTreeState, juce::ValueTree::fromXml (*xml));

    currentPresetIndex = index;
    currentPresetName = file.getFileNameWithoutExtension();
    return true;
}

bool PresetManager::loadNextPreset()
{
    refreshPresetList();
    const auto n = presetNames.size();

    if (n == 0)
        return false;

    currentPresetIndex = (currentPresetIndex + 1) % n;
    return loadPresetAt (currentPresetIndex);
}

bool PresetManager::loadPreviousPreset()
{
    refreshPresetList();
    const auto n = presetNames.size();

    if (n == 0)
        return false;

    currentPresetIndex = (currentPresetIndex + n - 1) % n;
    return loadPresetAt (currentPresetIndex);
}

void PresetManager::setCurrentPresetName (const juce::String& name)
{
    currentPresetName = name.isEmpty() ? juce::String ("Init") : name;
}

void PresetManager::savePresetToFile (juce::File file)
{
    writePresetFile (file);
}

bool PresetManager::writePresetFile (juce::File file)
{
    if (file == juce::File())
        return false;

    if (! file.getFileName().endsWithIgnoreCase (presetExtension))
        file = file.withFileExtension (presetExtension);

    const auto parent = file.getParentDirectory();

    if (parent != juce::File() && ! parent.exists())
        parent.createDirectory();

    auto tree = valueTreeState.copyState();
    const auto name = file.getFileNameWithoutExtension();
    tree.setProperty ("metaLoadedPresetName", name, nullptr);

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    const auto text = xml->toString();
    if (! SafeFileAccess::replaceWithData (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    // Only a preset that reached the disk becomes the current one.
    currentPresetName = name;
    return true;
}

// The name of the file inside the preset folder that a preset of this name is
// saved as; empty when nothing of the name is left.
juce::String PresetManager::presetFileNameFor (const juce::String& name) const
{
    // Both separators count on every platform, so a name never leaves the folder.
    auto cleaned = name.trim()
                       .fromLastOccurrenceOf ("/", false, false)
                       .fromLastOccurrenceOf ("\\", false, false)
                       .retainCharacters (allowedNameCharacters);

    if (cleaned.isNotEmpty() && ! cleaned.endsWithIgnoreCase (presetExtension))
        cleaned += presetExtension;

    return cleaned;
}

bool PresetManager::savePresetWithName (const juce::String& name)
{
    const auto fileName = presetFileNameFor (name);

    if (fileName.isEmpty())
        return false;

    const auto file = presetFolder.getChildFile (fileName);

    if (! writePresetFile (file) || ! file.existsAsFile())
        return false;

    refreshPresetList();

    for (int i = 0; i < presetFiles.size(); ++i)
    {
        if (presetFiles.getReference (i).getFileName() == file.getFileName())
        {
            currentPresetIndex = i;
            break;
        }
    }

    return true;
}

bool PresetManager::setPresetFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    const auto dir = folder.existsAsFile() ? folder.getParentDirectory() : folder;

    if (! dir.exists() && dir.createDirectory().failed())
        return false;

    // A choice that did not reach the disk would be gone at the next start.
    juce::PropertySet chosen (settings);
    chosen.setValue (presetPathKey, dir.getFullPathName());
    if (! writeSettings (chosen))
        return false;

    settings = chosen;
    presetFolder = dir;
    refreshPresetList();
    return true;
}

bool PresetManager::writeSettings (const juce::PropertySet& values) const
{
    const auto text = values.createXml (settingsTag)->toString();
    return SafeFileAccess::replaceWithData (settingsFile, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
