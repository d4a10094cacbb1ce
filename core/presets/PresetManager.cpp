#include "core/presets/PresetManager.h"

#include "core/ParameterState.h"
#include "core/UntrustedXmlReader.h"
#include "core/presets/SafeFileAccess.h"

#include <algorithm>
#include <vector>

namespace
{
const char* const presetPathKey = "presetPath";
const char* const settingsTag = "PROPERTIES";
// Characters no file name may hold on Linux or on Windows.
const char* const forbiddenInFileNames = "<>:\"/\\|?*";

// A folder changed within this time of its listing may change again within
// the resolution of its stamp, so such a listing is not reused.
const juce::int64 settleMilliseconds = 2000;

bool isXmlCharacter (juce::juce_wchar c)
{
    return (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') && c != 0xfffe && c != 0xffff
           && ! (c >= 0xd800 && c <= 0xdfff);
}

// Keeps the characters that pass, up to maxBytes of UTF-8.
template <typename Keep>
juce::String keptCharacters (const juce::String& text, size_t maxBytes, Keep keep)
{
    juce::String kept;
    size_t bytes = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! keep (c))
            continue;
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes > maxBytes)
            break;
        kept += juce::String::charToString (c);
    }

    return kept;
}

// Windows drops trailing full stops and spaces from a name.
juce::String withoutTrailingDotsAndSpaces (const juce::String& name)
{
    auto end = name.length();
    while (end > 0 && (name[end - 1] == '.' || name[end - 1] == ' '))
        --end;
    return name.substring (0, end);
}

// Windows keeps these names for devices, with any extension.
bool isDeviceName (const juce::String& name)
{
    const auto base = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
        return true;
    return base.length() == 4 && (base.startsWith ("COM") || base.startsWith ("LPT")) && base[3] >= '1' && base[3] <= '9';
}

juce::juce_wchar foldCase (juce::juce_wchar c)
{
    // Fixed here rather than taken from the C library, whose answer depends
    // on the host's locale.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7))
        return c + 32;
    return c;
}

bool isAsciiDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// A key whose plain order is the natural order of the name: a run of digits
// becomes '0', its length without leading zeros and its digits, so it sorts by
// value; every other character stands for itself. Comparing keys element by
// element is a strict order whatever the names hold, which a comparison
// written on the characters themselves is hard to keep.
std::vector<juce::juce_wchar> sortKey (const juce::String& name, bool ignoreCase)
{
    std::vector<juce::juce_wchar> key;
    key.reserve ((size_t) name.length() + 4);

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        if (! isAsciiDigit (*p))
        {
            const auto c = p.getAndAdvance();
            key.push_back (ignoreCase ? foldCase (c) : c);
            continue;
        }

        while (*p == '0' && isAsciiDigit (p[1]))
            ++p;
        std::vector<juce::juce_wchar> digits;
        while (isAsciiDigit (*p))
            digits.push_back (p.getAndAdvance());
        key.push_back ('0');
        key.push_back ((juce::juce_wchar) digits.size());
        key.insert (key.end(), digits.begin(), digits.end());
    }

    return key;
}

struct ListEntry
{
    juce::File file;
    juce::String name, fileName;
    std::vector<juce::juce_wchar> foldedKey, exactKey;

    ListEntry (const juce::File& f, const juce::String& shownName)
        : file (f), name (shownName), fileName (f.getFileName()),
          foldedKey (sortKey (shownName, true)), exactKey (sortKey (shownName, false)) {}
};

// Without regard to case first, then with it, then code point by code point,
// then the whole file name: the same order on every machine.
int compareEntries (const ListEntry& a, const ListEntry& b)
{
    if (a.foldedKey != b.foldedKey)
        return a.foldedKey < b.foldedKey ? -1 : 1;
    if (a.exactKey != b.exactKey)
        return a.exactKey < b.exactKey ? -1 : 1;
    if (const auto byName = a.name.compare (b.name))
        return byName;
    return a.fileName.compare (b.fileName);
}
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

        // Checked before the file system is asked: a path thousands of levels
        // deep took seconds and all of the stack to look at.
        if (SafeFileAccess::isUsableFolderPath (saved) && (saved.isDirectory() || ! saved.exists()))
            presetFolder = saved;
    }

    refreshPresetList();
}

PresetManager::~PresetManager() = default;

void PresetManager::refreshPresetList()
{
    if (! listIsCurrent())
        listFolder();

    // No preset loaded stays so; a place past the end of a shorter list moves
    // to its last entry.
    if (presetFiles.isEmpty())
        currentPresetIndex = -1;
    else
        currentPresetIndex = juce::jmin (currentPresetIndex, presetFiles.size() - 1);
}

bool PresetManager::listIsCurrent() const
{
    return listedFolder == presetFolder && listedStamp != 0 && listedStamp < listedAt - settleMilliseconds
           && SafeFileAccess::folderStamp (presetFolder) == listedStamp;
}

void PresetManager::listFolder()
{
    // A missing folder is made again; one that cannot be made lists nothing.
    if (! presetFolder.isDirectory())
        SafeFileAccess::createFolder (presetFolder);

    // Taken before reading, so that a change made meanwhile shows next time.
    listedFolder = presetFolder;
    listedAt = juce::Time::currentTimeMillis();
    listedStamp = SafeFileAccess::folderStamp (presetFolder);

    // The extension is matched without regard to case on every platform.
    const auto found = SafeFileAccess::findRegularFiles (presetFolder, presetExtension);

    std::vector<ListEntry> entries;
    entries.reserve ((size_t) found.size());
    for (const auto& file : found)
        entries.emplace_back (file, file.getFileNameWithoutExtension());

    std::sort (entries.begin(), entries.end(), [] (const ListEntry& a, const ListEntry& b) { return compareEntries (a, b) < 0; });

    presetFiles.clearQuick();
    presetNames.clearQuick();
    presetFiles.ensureStorageAllocated ((int) entries.size());
    presetNames.ensureStorageAllocated ((int) entries.size());

    for (const auto& entry : entries)
    {
        presetFiles.add (entry.file);
        presetNames.add (entry.name);
    }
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
    setCurrentPresetName (file.getFileNameWithoutExtension());
    return true;
}

bool PresetManager::loadNextPreset()
{
    refreshPresetList();
    const auto n = presetNames.size();

    if (n == 0)
        return false;

    // With no preset of the list loaded, the first one is next.
    currentPresetIndex = currentPresetIndex < 0 ? 0 : (currentPresetIndex + 1) % n;
    return loadPresetAt (currentPresetIndex);
}

bool PresetManager::loadPreviousPreset()
{
    refreshPresetList();
    const auto n = presetNames.size();

    if (n == 0)
        return false;

    currentPresetIndex = currentPresetIndex < 0 ? n - 1 : (currentPresetIndex + n - 1) % n;
    return loadPresetAt (currentPresetIndex);
}

void PresetManager::setCurrentPresetName (const juce::String& name)
{
    // A name that could not be written back would make every later state
    // unreadable; one of a million letters would stall every editor.
    const auto writable = writableName (name);
    currentPresetName = writable.isEmpty() ? juce::String ("Init") : writable;
}

juce::String PresetManager::writableName (const juce::String& name)
{
    return keptCharacters (name, (size_t) maxNameBytes, isXmlCharacter);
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

    if (parent != juce::File() && ! parent.isDirectory())
        SafeFileAccess::createFolder (parent);

    auto tree = valueTreeState.copyState();
    auto name = writableName (file.getFileNameWithoutExtension());
    if (name.isEmpty())
        name = "Init";
    tree.setProperty ("metaLoadedPresetName", name, nullptr);

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    // A preset that would not load again is not written.
    const auto text = xml->toString();
    if (! talvex::UntrustedXmlReader::isAcceptable (text.toRawUTF8(), text.getNumBytesAsUTF8())
        || ! SafeFileAccess::replaceWithData (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    // Only a preset that reached the disk becomes the current one.
    currentPresetName = name;
    return true;
}

// The name of the file inside the preset folder that a preset of this name is
// saved as; empty when nothing of the name is left. Letters of every script
// stay; only what a file name cannot hold on Linux or Windows goes.
juce::String PresetManager::presetFileNameFor (const juce::String& name) const
{
    // Both separators count on every platform, so a name never leaves the folder.
    auto cleaned = name.trim()
                       .fromLastOccurrenceOf ("/", false, false)
                       .fromLastOccurrenceOf ("\\", false, false);

    const juce::String forbidden (forbiddenInFileNames);
    cleaned = keptCharacters (cleaned, cleaned.getNumBytesAsUTF8(), [&] (juce::juce_wchar c)
    {
        return isXmlCharacter (c) && c >= 0x20 && c != 0x7f && ! forbidden.containsChar (c);
    });

    cleaned = withoutTrailingDotsAndSpaces (cleaned.trim());
    if (cleaned.isEmpty())
        return {};

    if (isDeviceName (cleaned))
        cleaned = "_" + cleaned;

    const bool hasExtension = cleaned.endsWithIgnoreCase (presetExtension);
    const auto extension = hasExtension ? cleaned.getLastCharacters (presetExtension.length()) : presetExtension;
    auto base = hasExtension ? cleaned.dropLastCharacters (presetExtension.length()) : cleaned;

    // The whole file name fits the file system's 255 bytes.
    base = keptCharacters (base, (size_t) maxNameBytes - extension.getNumBytesAsUTF8(), [] (juce::juce_wchar) { return true; });
    if (! hasExtension)
        base = withoutTrailingDotsAndSpaces (base);
    if (base.isEmpty() && ! hasExtension)
        return {};

    return base + extension;
}

juce::File PresetManager::presetFileFor (const juce::String& name)
{
    const auto fileName = presetFileNameFor (name);
    if (fileName.isEmpty())
        return {};

    const auto file = presetFolder.getChildFile (fileName);
    if (file.exists())
        return file;

    // "Bass.TALVEX" is the preset "Bass": saving "Bass" replaces it rather
    // than adding a second "Bass" to the list.
    refreshPresetList();
    const auto shown = file.getFileNameWithoutExtension();
    for (const auto& listed : presetFiles)
        if (listed.getFileNameWithoutExtension() == shown)
            return listed;

    return file;
}

bool PresetManager::savePresetWithName (const juce::String& name)
{
    const auto file = presetFileFor (name);

    if (file == juce::File())
        return false;

    if (! writePresetFile (file) || ! file.existsAsFile())
        return false;

    refreshPresetList();

    if (const auto index = presetFiles.indexOf (file); index >= 0)
        currentPresetIndex = index;

    return true;
}

bool PresetManager::setPresetFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! SafeFileAccess::isUsableFolderPath (folder))
        return false;

    const auto dir = folder.existsAsFile() ? folder.getParentDirectory() : folder;

    if (! dir.isDirectory() && ! SafeFileAccess::createFolder (dir))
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
