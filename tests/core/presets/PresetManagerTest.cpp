#include <gtest/gtest.h>

#include "core/presets/PresetManager.h"
#include "core/presets/SafeFileAccess.h"
#include "core/presets/TestProcessor.h"

#include <functional>

#if ! JUCE_WINDOWS
 #include <condition_variable>
 #include <csignal>
 #include <cstring>
 #include <dirent.h>
 #include <fcntl.h>
 #include <mutex>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <thread>
 #include <unistd.h>
#endif

namespace
{
juce::String presetText (float gain, const char* root = "PARAMETERS")
{
    return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root
           + " metaLoadedPresetName=\"Elsewhere\"><PARAM id=\"gain\" value=\"" + juce::String (gain)
           + "\"/></" + root + ">\n";
}

juce::File writeFile (const juce::File& folder, const juce::String& name, const juce::String& text)
{
    auto file = folder.getChildFile (name);
    file.replaceWithText (text);
    return file;
}

class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile (juce::String ("presets-") + info->name());
        root.deleteRecursively();
        root.createDirectory();
        settingsFile().deleteFile();
    }

    void TearDown() override
    {
        manager.reset();
        root.deleteRecursively();
        settingsFile().deleteFile();
        defaultFolder().deleteRecursively();
    }

    static juce::File settingsFile()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "The Talvex";
        options.filenameSuffix = "settings";
        options.folderName = "Orvanta";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return options.getDefaultFile();
    }

    static juce::File defaultFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Orvanta").getChildFile ("The Talvex").getChildFile ("Presets");
    }

    static void writeSettings (const juce::String& presetPath)
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                        "  <VALUE name=\"presetPath\" val=\"" + presetPath + "\"/>\n</PROPERTIES>\n");
    }

    PresetManager& makeManager()
    {
        manager.reset();
        manager = std::make_unique<PresetManager> (processor.apvts, "The Talvex", "Orvanta", ".talvex");
        return *manager;
    }

    // A manager that starts up in the given folder, as a chosen folder in the settings file.
    PresetManager& managerFor (const juce::File& folder)
    {
        writeSettings (folder.getFullPathName());
        return makeManager();
    }

    juce::File root;
    TestProcessor processor;
    std::unique_ptr<PresetManager> manager;
};
} // namespace

TEST_F (PresetManagerTest, ListsPresetFilesInNaturalOrderOfTheirNames)
{
    for (auto* name : { "Pad 10.talvex", "pad 2.talvex", "Bass.talvex", "notes.txt", "a.talvex",
                        "a b.talvex", "Drone.TALVEX", ".talvex", "Pad.talvex.bak" })
        writeFile (root, name, presetText (0.1f));
    root.getChildFile ("More.talvex").createDirectory();
    root.getChildFile ("More.talvex").getChildFile ("Deep.talvex").replaceWithText (presetText (0.1f));

    auto& pm = managerFor (root);

    const juce::StringArray expected { ".talvex", "a", "a b", "Bass", "Drone", "pad 2", "Pad 10" };
    EXPECT_EQ (pm.presetNames.joinIntoString ("|"), expected.joinIntoString ("|"));
    ASSERT_EQ (pm.presetFiles.size(), expected.size());
    EXPECT_EQ (pm.presetFiles[4].getFileName(), juce::String ("Drone.TALVEX"));
    EXPECT_EQ (pm.currentPresetIndex, -1);
    EXPECT_EQ (pm.currentPresetName, juce::String ("Init"));

    // Files added or removed outside show up at the next operation.
    root.getChildFile ("Bass.talvex").deleteFile();
    writeFile (root, "Zed.talvex", presetText (0.1f));
    pm.refreshPresetList();
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ ".talvex", "a", "a b", "Drone", "pad 2", "Pad 10", "Zed" }));
}

// The shown names decide, not the whole file names ("Lead 1.5" came before
// "Lead 1"), and names equal but for letter case come in one fixed order
// whatever the folder gives first.
TEST_F (PresetManagerTest, ListOrderIsFixedForEqualNames)
{
    const char* const ordered[] = { "BASS.talvex", "Bass.TALVEX", "Bass.talvex", "bass.talvex", "Caf\xc3\xa9 2.talvex",
                                    "caf\xc3\xa9 10.talvex", "Lead 1.talvex", "Lead 1.5.talvex", "Lead 01.5b.talvex",
                                    "Lead 2.talvex", "Zed.talvex" };

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass);
        const auto folder = root.getChildFile (juce::String (pass));
        folder.createDirectory();
        // Created in two different orders, so the directory's own order differs.
        for (int i = 0; i < (int) std::size (ordered); ++i)
            writeFile (folder, juce::String::fromUTF8 (ordered[pass == 0 ? i : (int) std::size (ordered) - 1 - i]), presetText (0.1f));

        auto& pm = managerFor (folder);
        ASSERT_EQ (pm.presetFiles.size(), (int) std::size (ordered));
        for (int i = 0; i < (int) std::size (ordered); ++i)
            EXPECT_EQ (pm.presetFiles[i].getFileName(), juce::String::fromUTF8 (ordered[i]));
        manager.reset();
    }
}

TEST_F (PresetManagerTest, StepsInACircle)
{
    writeFile (root, "A.talvex", presetText (0.1f));
    writeFile (root, "B.talvex", presetText (0.2f));
    writeFile (root, "C.talvex", presetText (0.3f));

    {
        // With no preset of the list loaded, ">" loads the first.
        auto& pm = managerFor (root);
        EXPECT_EQ (pm.currentPresetIndex, -1);
        EXPECT_TRUE (pm.loadNextPreset());
        EXPECT_EQ (pm.currentPresetName, juce::String ("A"));
        EXPECT_EQ (pm.currentPresetIndex, 0);
        EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.1f);
    }
    {
        auto& pm = makeManager();
        EXPECT_TRUE (pm.loadPreviousPreset());
        EXPECT_EQ (pm.currentPresetName, juce::String ("C"));
        EXPECT_EQ (pm.currentPresetIndex, 2);

        EXPECT_TRUE (pm.loadNextPreset());
        EXPECT_EQ (pm.currentPresetName, juce::String ("A"));
        EXPECT_EQ (pm.currentPresetIndex, 0);
        EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.1f);

        EXPECT_TRUE (pm.loadPreviousPreset());
        EXPECT_EQ (pm.currentPresetName, juce::String ("C"));

        // The name comes from the file, not from the attribute inside it.
        EXPECT_FALSE (processor.apvts.state.hasProperty ("metaLoadedPresetName"));

        EXPECT_FALSE (pm.loadPresetAt (-1));
        EXPECT_FALSE (pm.loadPresetAt (3));
        EXPECT_EQ (pm.currentPresetIndex, 2);
    }
}

TEST_F (PresetManagerTest, SinglePresetAndEmptyFolder)
{
    auto& pm = managerFor (root);
    pm.setCurrentPresetName ("Mine");
    EXPECT_FALSE (pm.loadNextPreset());
    EXPECT_FALSE (pm.loadPreviousPreset());
    EXPECT_EQ (pm.currentPresetIndex, -1);
    EXPECT_EQ (pm.currentPresetName, juce::String ("Mine"));

    writeFile (root, "Only.talvex", presetText (0.4f));
    EXPECT_TRUE (pm.loadNextPreset());
    EXPECT_EQ (pm.currentPresetIndex, 0);
    EXPECT_TRUE (pm.loadPreviousPreset());
    EXPECT_EQ (pm.currentPresetName, juce::String ("Only"));

    // The index follows a shrinking list.
    root.getChildFile ("Only.talvex").deleteFile();
    pm.refreshPresetList();
    EXPECT_EQ (pm.currentPresetIndex, -1);
}

TEST_F (PresetManagerTest, BrokenOrForeignFilesAreNotLoaded)
{
    writeFile (root, "1 Good.talvex", presetText (0.1f));
    writeFile (root, "2 Broken.talvex", "<PARAMETERS><PARAM id=\"gain\" value=\"0.9\"");
    writeFile (root, "3 Foreign.talvex", presetText (0.9f, "SETTINGS"));
    writeFile (root, "4 Empty.talvex", "");
    writeFile (root, "5 Lower.talvex", presetText (0.7f, "parameters"));

    auto& pm = managerFor (root);
    ASSERT_EQ (pm.presetNames.size(), 5);
    EXPECT_TRUE (pm.loadNextPreset());
    processor.setRaw ("gain", 0.33f);

    for (int expectedIndex : { 1, 2, 3 })
    {
        EXPECT_FALSE (pm.loadNextPreset());
        EXPECT_EQ (pm.currentPresetIndex, expectedIndex);   // stepping moved on regardless
        EXPECT_EQ (pm.currentPresetName, juce::String ("1 Good"));
        EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.33f);
    }

    EXPECT_TRUE (pm.loadNextPreset());
    EXPECT_EQ (pm.currentPresetName, juce::String ("5 Lower"));
    EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.7f);
    EXPECT_EQ (processor.apvts.state.getType().toString(), juce::String ("PARAMETERS"));
}

TEST_F (PresetManagerTest, NonFiniteValuesInAPresetTakeTheDefault)
{
    writeFile (root, "Bad.talvex",
               "<PARAMETERS><PARAM id=\"cutoff\" value=\"nan\"/><PARAM id=\"res\" value=\"inf\"/>"
               "<PARAM id=\"depth\" value=\"0.6\"/></PARAMETERS>");
    auto& pm = managerFor (root);
    processor.setRaw ("cutoff", 300.0f);
    processor.setRaw ("res", 3.0f);
    processor.setRaw ("gain", 0.8f);

    EXPECT_TRUE (pm.loadPresetAt (0));
    EXPECT_FLOAT_EQ (processor.raw ("cutoff"), 20000.0f);
    EXPECT_FLOAT_EQ (processor.raw ("res"), 1.0f);
    EXPECT_FLOAT_EQ (processor.raw ("depth"), 0.6f);
    EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.8f);   // not in the file: kept
}

TEST_F (PresetManagerTest, SaveNamesAreCleaned)
{
    // Letters of every script stay; only what a file name cannot hold on Linux
    // or Windows goes ("Caf\u00e9" was saved as "Caf").
    const auto longest = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 124);   // 248 bytes
    struct Case { juce::String given, fileName, listed; };
    const Case cases[] = {
        { "  Warm Pad  ",  "Warm Pad.talvex",  "Warm Pad" },
        { "Lead#1?",       "Lead#1.talvex",    "Lead#1" },
        { "Bass.alt",      "Bass.alt.talvex",  "Bass.alt" },
        { "Drone.TALVEX",  "Drone.TALVEX",     "Drone" },
        { "Sub/Low",       "Low.talvex",       "Low" },
        { "Sub\\Back",     "Back.talvex",      "Back" },
        { "../../Up",      "Up.talvex",        "Up" },
        { "C:\\x\\Win",    "Win.talvex",       "Win" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9"), juce::String::fromUTF8 ("Caf\xc3\xa9.talvex"), juce::String::fromUTF8 ("Caf\xc3\xa9") },
        { juce::String::fromUTF8 ("\xd0\x91\xd0\xb0\xd1\x81 \xe5\xa4\x9c \xe2\x9c\x93"), juce::String::fromUTF8 ("\xd0\x91\xd0\xb0\xd1\x81 \xe5\xa4\x9c \xe2\x9c\x93.talvex"),
          juce::String::fromUTF8 ("\xd0\x91\xd0\xb0\xd1\x81 \xe5\xa4\x9c \xe2\x9c\x93") },
        { "a<b>:c\"d|e*f", "abcdef.talvex",   "abcdef" },
        { "Tab\tCtl\x01x\x7f", "TabCtlx.talvex", "TabCtlx" },
        { "Pad. . ",       "Pad.talvex",       "Pad" },
        { "con",           "_con.talvex",      "_con" },
        { "LPT1.mine",     "_LPT1.mine.talvex", "_LPT1.mine" },
        { longest + "xyz", longest + ".talvex", longest },
    };

    auto& pm = managerFor (root);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        EXPECT_TRUE (pm.savePresetWithName (c.given));
        const auto file = root.getChildFile (c.fileName);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_LE (c.fileName.getNumBytesAsUTF8(), 255u);
        EXPECT_EQ (pm.currentPresetName, c.listed);
        ASSERT_GE (pm.currentPresetIndex, 0);
        EXPECT_EQ (pm.presetFiles[pm.currentPresetIndex], file);
        EXPECT_EQ (pm.presetNames[pm.currentPresetIndex], c.listed);
    }

    const int count = (int) std::size (cases);
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), count);

    const auto indexBefore = pm.currentPresetIndex;

    for (auto* nothingLeft : { "***", "", "   ", "Sub/", "?*", "...", "\x01\x02", ". ." })
    {
        SCOPED_TRACE (nothingLeft);
        EXPECT_FALSE (pm.savePresetWithName (nothingLeft));
        EXPECT_EQ (pm.currentPresetName, longest);
        EXPECT_EQ (pm.currentPresetIndex, indexBefore);
    }

    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), count);
}

TEST_F (PresetManagerTest, SavingUnderAnExistingNameReplacesThePreset)
{
    writeFile (root, "A.talvex", presetText (0.1f));
    writeFile (root, "Keep.talvex", presetText (0.1f));
    writeFile (root, "Z.talvex", presetText (0.1f));
    auto& pm = managerFor (root);

    processor.setRaw ("gain", 0.6f);
    EXPECT_TRUE (pm.savePresetWithName ("Keep"));

    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "A", "Keep", "Z" }));
    EXPECT_EQ (pm.currentPresetIndex, 1);
    EXPECT_EQ (pm.currentPresetName, juce::String ("Keep"));

    const auto xml = juce::XmlDocument::parse (root.getChildFile ("Keep.talvex"));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("metaLoadedPresetName"), juce::String ("Keep"));
    auto* gain = xml->getChildByAttribute ("id", "gain");
    ASSERT_NE (gain, nullptr);
    EXPECT_FLOAT_EQ ((float) gain->getDoubleAttribute ("value"), 0.6f);
    EXPECT_EQ (xml->getNumChildElements(), 23);

    // The live tree is not touched by a save.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("metaLoadedPresetName"));

    // Reloading gives the saved values back.
    processor.setRaw ("gain", 0.2f);
    EXPECT_TRUE (pm.loadPresetAt (1));
    EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.6f);
}

TEST_F (PresetManagerTest, WrittenPresetBytes)
{
    auto& pm = managerFor (root);
    processor.setRaw ("gain", 0.25f);
    ASSERT_TRUE (pm.savePresetWithName ("Exact"));

    juce::String expected ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                           "<PARAMETERS metaLoadedPresetName=\"Exact\">\r\n");
    const auto state = processor.apvts.copyState();
    ASSERT_EQ (state.getNumChildren(), 23);

    for (const auto& child : state)
        expected << "  <PARAM id=\"" << child.getProperty ("id").toString() << "\" value=\""
                 << child.getProperty ("value").toString() << "\"/>\r\n";

    expected << "</PARAMETERS>\r\n";

    juce::MemoryBlock bytes;
    ASSERT_TRUE (root.getChildFile ("Exact.talvex").loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), expected);
    EXPECT_TRUE (expected.contains ("  <PARAM id=\"gain\" value=\"0.25\"/>\r\n"));
}

TEST_F (PresetManagerTest, FailedWriteIsReported)
{
    writeFile (root, "A.talvex", presetText (0.1f));
    writeFile (root, "B.talvex", presetText (0.2f));

    // A folder in the way of the target file cannot be replaced by it.
    root.getChildFile ("Blocked.talvex").createDirectory();
    writeFile (root.getChildFile ("Blocked.talvex"), "inside.txt", "x");

    auto& pm = managerFor (root);
    ASSERT_TRUE (pm.loadPresetAt (1));

    EXPECT_FALSE (pm.savePresetWithName ("Blocked"));
    EXPECT_EQ (pm.currentPresetName, juce::String ("B"));
    EXPECT_EQ (pm.currentPresetIndex, 1);

    // A preset folder that turned into a plain file.
    const auto gone = root.getChildFile ("Gone");
    ASSERT_TRUE (pm.setPresetFolder (gone));
    gone.deleteRecursively();
    gone.replaceWithText ("not a folder");

    EXPECT_FALSE (pm.savePresetWithName ("Lost"));
    EXPECT_EQ (pm.currentPresetName, juce::String ("B"));
    EXPECT_FALSE (gone.getChildFile ("Lost.talvex").exists());

    // Writing straight to a file follows the same rule.
    pm.savePresetToFile (gone.getChildFile ("Direct.talvex"));
    EXPECT_EQ (pm.currentPresetName, juce::String ("B"));
}

TEST_F (PresetManagerTest, SavePresetToFileFixesTheExtension)
{
    auto& pm = managerFor (root);
    pm.savePresetToFile (root.getChildFile ("sub").getChildFile ("Pad.xml"));
    EXPECT_TRUE (root.getChildFile ("sub").getChildFile ("Pad.talvex").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("sub").getChildFile ("Pad.xml").exists());
    EXPECT_EQ (pm.currentPresetName, juce::String ("Pad"));
    EXPECT_EQ (pm.currentPresetIndex, -1);

    pm.savePresetToFile (juce::File());
    EXPECT_EQ (pm.currentPresetName, juce::String ("Pad"));
}

TEST_F (PresetManagerTest, SettingsKeyChoosesTheStartFolder)
{
    const auto existing = root.getChildFile ("Existing");
    existing.createDirectory();
    const auto missing = root.getChildFile ("Missing").getChildFile ("Deeper");
    const auto plainFile = writeFile (root, "plain.txt", "x");

    const auto relative = juce::File::getCurrentWorkingDirectory().getChildFile ("relative");
    relative.deleteRecursively();

    struct Case { juce::String presetPath; juce::File expected; };
    const Case cases[] = {
        { existing.getFullPathName(),  existing },
        { missing.getFullPathName(),   missing },
        { plainFile.getFullPathName(), defaultFolder() },
        { {},                          defaultFolder() },
        { "relative/Presets",          defaultFolder() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.presetPath);
        writeSettings (c.presetPath);
        auto& pm = makeManager();
        EXPECT_EQ (pm.presetFolder, c.expected);
        EXPECT_TRUE (pm.presetFolder.isDirectory());
        manager.reset();
    }

    EXPECT_FALSE (relative.exists());
    relative.deleteRecursively();
}

TEST_F (PresetManagerTest, NoSettingsFileMeansTheDefaultFolderAndNoWrite)
{
    {
        auto& pm = makeManager();
        EXPECT_EQ (pm.presetFolder, defaultFolder());
        EXPECT_TRUE (defaultFolder().isDirectory());
        EXPECT_TRUE (pm.presetNames.isEmpty());
        EXPECT_EQ (pm.currentPresetName, juce::String ("Init"));
        pm.setCurrentPresetName ({});
        EXPECT_EQ (pm.currentPresetName, juce::String ("Init"));
        pm.setCurrentPresetName ("Named");
        EXPECT_EQ (pm.currentPresetName, juce::String ("Named"));
        manager.reset();
    }
    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (PresetManagerTest, SetPresetFolder)
{
    const auto first = root.getChildFile ("First");
    first.createDirectory();
    writeFile (first, "A.talvex", presetText (0.1f));
    writeFile (first, "B.talvex", presetText (0.2f));
    const auto second = root.getChildFile ("Second");
    second.createDirectory();
    const auto inSecond = writeFile (second, "Only.talvex", presetText (0.3f));

    auto& pm = makeManager();
    EXPECT_FALSE (pm.setPresetFolder (juce::File()));
    EXPECT_FALSE (settingsFile().exists());

    ASSERT_TRUE (pm.setPresetFolder (first));
    ASSERT_TRUE (pm.loadPresetAt (1));

    // A preset file selects the folder that holds it; name stays, index is clamped.
    ASSERT_TRUE (pm.setPresetFolder (inSecond));
    EXPECT_EQ (pm.presetFolder, second);
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "Only" }));
    EXPECT_EQ (pm.currentPresetIndex, 0);
    EXPECT_EQ (pm.currentPresetName, juce::String ("B"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (settingsFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"presetPath\" val=\""
                   + second.getFullPathName() + "\"/>\r\n</PROPERTIES>\r\n");

    // A folder that cannot be created changes nothing.
    EXPECT_FALSE (pm.setPresetFolder (inSecond.getChildFile ("Sub")));
    EXPECT_EQ (pm.presetFolder, second);
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "Only" }));
    ASSERT_TRUE (settingsFile().loadFileAsData (bytes));
    EXPECT_TRUE (bytes.toString().contains (second.getFullPathName() + "\""));

    // A folder that does not exist yet is made.
    const auto fresh = root.getChildFile ("Fresh").getChildFile ("Inner");
    EXPECT_TRUE (pm.setPresetFolder (fresh));
    EXPECT_TRUE (fresh.isDirectory());
    EXPECT_EQ (pm.currentPresetIndex, -1);

    // The next start-up uses the chosen folder.
    auto& next = makeManager();
    EXPECT_EQ (next.presetFolder, fresh);
}

TEST_F (PresetManagerTest, MissingFolderIsMadeAgainOnRefresh)
{
    const auto folder = root.getChildFile ("Vanishing");
    auto& pm = managerFor (folder);
    EXPECT_TRUE (folder.isDirectory());
    folder.deleteRecursively();
    pm.refreshPresetList();
    EXPECT_TRUE (folder.isDirectory());
}

// A settings file that is not a file of ours is a missing one: the default
// folder, and nothing of it reaches JUCE's parser.
TEST_F (PresetManagerTest, HostileSettingsFileMeansTheDefaultFolder)
{
    const auto chosen = root.getChildFile ("Chosen");
    chosen.createDirectory();
    const juce::String value = "<VALUE name=\"presetPath\" val=\"" + chosen.getFullPathName() + "\"/>";

    const juce::String texts[] = {
        // JUCE expanded the entity recursively while constructing the processor.
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"x&a;\">]><PROPERTIES>&a;" + value + "</PROPERTIES>",
        "<PROPERTIES><?pi data?>" + value + "</PROPERTIES>",
        "<SETTINGS>" + value + "</SETTINGS>",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText (text);
        EXPECT_EQ (makeManager().presetFolder, defaultFolder());
        manager.reset();
    }

    // The same value in a plain file of ours is taken.
    settingsFile().replaceWithText ("<PROPERTIES>" + value + "</PROPERTIES>");
    EXPECT_EQ (makeManager().presetFolder, chosen);
}

// The settings file replaced by a folder: the choice cannot be stored, and
// reporting it taken would lose it at the next start.
TEST_F (PresetManagerTest, ChoiceThatCannotBeStoredIsNotTaken)
{
    const auto first = root.getChildFile ("First");
    auto& pm = managerFor (first);
    settingsFile().deleteFile();
    settingsFile().createDirectory();
    writeFile (settingsFile(), "inside.txt", "x");

    EXPECT_FALSE (pm.setPresetFolder (root.getChildFile ("Second")));
    EXPECT_EQ (pm.presetFolder, first);
    EXPECT_TRUE (settingsFile().isDirectory());
    settingsFile().deleteRecursively();
}

// A settings file may name a missing folder thousands of levels deep: JUCE's
// recursive folder creation took seconds per instance, hundreds of megabytes,
// and overflowed a 1 MB stack at 20,000 levels. Such a path is refused before
// the file system is asked; one of sane depth is made one level at a time.
TEST_F (PresetManagerTest, DeepOrLongFolderPathsAreRefused)
{
    const auto deep = [&] (int levels, const char* part) {
        auto path = root.getFullPathName();
        for (int i = 0; i < levels; ++i)
            path << "/" << part;
        return juce::File (path);
    };

    struct Case { const char* what; juce::File folder; bool taken; };
    const Case cases[] = {
        { "5,000 levels", deep (5000, "a"), false },
        { "20,000 levels", deep (20000, "a"), false },
        { "one level over the depth", deep (SafeFileAccess::maxPathDepth + 1 - root.getFullPathName().retainCharacters ("/").length(), "a"), false },
        { "longer than a path may be", deep (30, juce::String::repeatedString ("b", 150).toRawUTF8()), false },
        { "sixty levels", deep (SafeFileAccess::maxPathDepth - root.getFullPathName().retainCharacters ("/").length(), "c"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& pm = managerFor (c.folder);
        EXPECT_EQ (pm.presetFolder, c.taken ? c.folder : defaultFolder());
        EXPECT_EQ (c.folder.isDirectory(), c.taken);

        manager.reset();
        settingsFile().deleteFile();
        auto& chooser = makeManager();
        EXPECT_EQ (chooser.setPresetFolder (c.folder), c.taken);
        EXPECT_EQ (chooser.presetFolder, c.taken ? c.folder : defaultFolder());
        manager.reset();
    }

    EXPECT_FALSE (root.getChildFile ("a").exists());
    EXPECT_FALSE (root.getChildFile (juce::String::repeatedString ("b", 150)).exists());
}

// A 10,000-file folder took 68 ms to list, and a step listed it twice: the
// list is now reused while the folder has not changed since it settled.
TEST_F (PresetManagerTest, ListingIsReusedWhileTheFolderIsUnchanged)
{
    writeFile (root, "A.talvex", presetText (0.1f));
    writeFile (root, "B.talvex", presetText (0.2f));
    const auto settled = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);
    ASSERT_TRUE (root.setLastModificationTime (settled));

    auto& pm = managerFor (root);
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "A", "B" }));

    // A file whose arrival leaves no trace on the folder is not seen: the
    // listing was reused.
    writeFile (root, "C.talvex", presetText (0.3f));
    ASSERT_TRUE (root.setLastModificationTime (settled));
    EXPECT_TRUE (pm.loadNextPreset());
    EXPECT_TRUE (pm.loadNextPreset());
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "A", "B" }));

    // Any real change to the folder shows at the next operation.
    root.getChildFile ("A.talvex").deleteFile();
    pm.refreshPresetList();
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "B", "C" }));
}

// "Bass.TALVEX" from a system that upper-cases names, then saving "Bass":
// two "Bass" entries, in an order the folder decided.
TEST_F (PresetManagerTest, SavingANameListedWithAnotherExtensionCaseReplacesIt)
{
    const auto existing = writeFile (root, "Bass.TALVEX", presetText (0.1f));
    auto& pm = managerFor (root);
    EXPECT_EQ (pm.presetFileFor ("Bass"), existing);

    processor.setRaw ("gain", 0.6f);
    ASSERT_TRUE (pm.savePresetWithName ("Bass"));
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "Bass" }));
    EXPECT_EQ (pm.presetFiles[0], existing);
    EXPECT_EQ (pm.currentPresetIndex, 0);
    EXPECT_TRUE (existing.loadFileAsString().contains ("value=\"0.6"));

    // Another letter case of the name itself is another preset.
    ASSERT_TRUE (pm.savePresetWithName ("bass"));
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "Bass", "bass" }));
}

// The temporary name was 21-22 bytes longer than the target, so a preset of
// 228 letters or more loaded but could never be saved again.
TEST_F (PresetManagerTest, LongestNamesCanBeSavedAgain)
{
    const auto name = juce::String::repeatedString ("n", 255 - 7);
    // JUCE's own replaceWithText cannot write it either.
    const auto file = root.getChildFile (name + ".talvex");
    ASSERT_TRUE (file.appendText (presetText (0.1f)));

    auto& pm = managerFor (root);
    ASSERT_TRUE (pm.loadPresetAt (0));
    EXPECT_EQ (pm.currentPresetName, name);
    EXPECT_TRUE (pm.savePresetWithName (pm.currentPresetName));
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ name }));
}

// A save cut short by a crash left its temporary file for ever; ours are
// removed once no save can still be writing them, others are left alone.
TEST_F (PresetManagerTest, StaleTemporaryFilesOfOursAreRemoved)
{
    writeFile (root, "A.talvex", presetText (0.1f));
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    const auto make = [&] (const char* name, bool stale) {
        auto file = writeFile (root, name, "partial");
        if (stale)
            file.setLastModificationTime (old);
        return file;
    };
    const auto ours = make (".talvex-0123abcd.partial", true);
    const auto earlier = make (".Pad.talvex_temp5f3a9e12.partial", true);
    const auto writing = make (".talvex-89abcdef.partial", false);
    const auto foreign = make (".download.partial", true);
    const auto named = make ("talvex-0123abcd.partial", true);

    auto& pm = managerFor (root);
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ "A" }));
    EXPECT_FALSE (ours.exists());
    EXPECT_FALSE (earlier.exists());
    EXPECT_TRUE (writing.exists());
    EXPECT_TRUE (foreign.exists());
    EXPECT_TRUE (named.exists());
}

#if ! JUCE_WINDOWS

namespace
{
// Runs action and reports whether it blocked on the FIFO for seconds. A
// blocked reader is released by opening and closing the other end, so a
// failing test ends instead of hanging.
bool blocksOnFifo (const juce::File& fifo, const std::function<void()>& action)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false, blocked = false;

    std::thread watchdog ([&] {
        std::unique_lock<std::mutex> lock (mutex);
        while (! finished.wait_for (lock, std::chrono::seconds (5), [&] { return done; }))
        {
            blocked = true;
            const auto fd = open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                close (fd);
        }
    });

    action();
    {
        std::lock_guard<std::mutex> lock (mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    return blocked;
}

// JUCE's own deleteRecursively would step onto the names it cannot read.
void removeFlatFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toStdString();
    if (auto* dir = opendir (path.c_str()))
    {
        while (const auto* entry = readdir (dir))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                unlink ((path + "/" + entry->d_name).c_str());
        closedir (dir);
    }
    rmdir (path.c_str());
}

void writeRawName (const juce::File& folder, const std::string& name)
{
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    const auto fd = open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    const auto text = presetText (0.4f).toStdString();
    ASSERT_EQ (write (fd, text.data(), text.size()), (ssize_t) text.size());
    close (fd);
}
} // namespace

// Only regular files with valid UTF-8 names are listed. A FIFO blocked the
// message thread for ever, a link to a device ate all memory, a name with an
// overlong form crashed JUCE's directory iterator (and with it every new
// instance once that was the chosen folder), and one with FF FE was listed
// under a mangled name.
TEST_F (PresetManagerTest, OnlyRegularFilesWithValidNamesAreListed)
{
    const auto link = [] (const char* target) {
        return [=] (const juce::File& f) { return juce::File (target).createSymbolicLink (f.getChildFile ("z.talvex"), true); };
    };
    const auto rawName = [] (const char* name) {
        return [=] (const juce::File& f) { writeRawName (f, name); return true; };
    };
    struct Case { const char* what; std::function<bool (const juce::File&)> make; };
    const Case cases[] = {
        { "FIFO", [] (const juce::File& f) { return mkfifo (f.getChildFile ("x.talvex").getFullPathName().toRawUTF8(), 0644) == 0; } },
        { "link to /dev/zero", link ("/dev/zero") },
        { "link to /dev/urandom", link ("/dev/urandom") },
        { "link to nowhere", link ("/nowhere") },
        { "name with C0 80", rawName ("over\xc0\x80long.talvex") },
        { "name with E0 80 80", rawName ("three\xe0\x80\x80.talvex") },
        { "name with FF FE", rawName ("bom\xff\xfe.talvex") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = root.getChildFile (c.what);
        folder.createDirectory();
        writeFile (folder, "A.talvex", presetText (0.1f));
        ASSERT_TRUE (c.make (folder));

        processor.setRaw ("gain", 0.9f);
        const bool blocked = blocksOnFifo (folder.getChildFile ("x.talvex"), [&] {
            auto& pm = managerFor (folder);
            EXPECT_EQ (pm.presetNames, juce::StringArray ({ "A" }));
            EXPECT_TRUE (pm.loadNextPreset());
            EXPECT_TRUE (pm.loadNextPreset());
        });
        EXPECT_FALSE (blocked);
        EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.1f);
        manager.reset();
        removeFlatFolder (folder);
    }

    // A link to a preset file is a preset.
    writeFile (root, "A.talvex", presetText (0.1f));
    ASSERT_TRUE (root.getChildFile ("A.talvex").createSymbolicLink (root.getChildFile ("B.talvex"), true));
    EXPECT_EQ (managerFor (root).presetNames, juce::StringArray ({ "A", "B" }));
}

// A settings file that is a FIFO hung the processor's constructor; a link to
// a device ate all memory.
TEST_F (PresetManagerTest, SettingsFileThatIsNotAFileIsNotRead)
{
    settingsFile().getParentDirectory().createDirectory();
    ASSERT_EQ (mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_FALSE (blocksOnFifo (settingsFile(), [&] { EXPECT_EQ (makeManager().presetFolder, defaultFolder()); }));
    manager.reset();

    settingsFile().deleteFile();
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (settingsFile(), true));
    EXPECT_EQ (makeManager().presetFolder, defaultFolder());
    manager.reset();
    settingsFile().deleteFile();
}

// A full disk: JUCE dropped the short write's result and put the cut file in
// place of the old preset. A file size limit makes the same short write.
TEST_F (PresetManagerTest, SaveOnAFullDiskKeepsTheOldFiles)
{
    const auto other = root.getChildFile ("Other");
    other.createDirectory();
    auto& pm = managerFor (root);
    processor.setRaw ("gain", 0.25f);
    ASSERT_TRUE (pm.savePresetWithName ("Keep"));
    ASSERT_TRUE (pm.setPresetFolder (root));

    const auto preset = root.getChildFile ("Keep.talvex");
    juce::MemoryBlock oldPreset, oldSettings;
    ASSERT_TRUE (preset.loadFileAsData (oldPreset));
    ASSERT_TRUE (settingsFile().loadFileAsData (oldSettings));
    processor.setRaw ("gain", 0.75f);

    rlimit saved {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &saved), 0);
    auto limited = saved;
    limited.rlim_cur = 100;
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const bool presetSaved = pm.savePresetWithName ("Keep");
    const bool folderTaken = pm.setPresetFolder (other);
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (presetSaved);
    EXPECT_FALSE (folderTaken);
    juce::MemoryBlock presetNow, settingsNow;
    ASSERT_TRUE (preset.loadFileAsData (presetNow));
    EXPECT_EQ (presetNow, oldPreset);
    ASSERT_TRUE (settingsFile().loadFileAsData (settingsNow));
    EXPECT_EQ (settingsNow, oldSettings);
    EXPECT_EQ (pm.presetFolder, root);

    // No temporary file is left beside either.
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}
// A settings file the user locked was replaced, its mode back to 644. It is
// left alone now, and the choice is reported as not taken.
TEST_F (PresetManagerTest, LockedSettingsFileIsNotReplaced)
{
    const auto first = root.getChildFile ("First");
    auto& pm = managerFor (first);
    const auto before = settingsFile().loadFileAsString();
    ASSERT_EQ (chmod (settingsFile().getFullPathName().toRawUTF8(), 0444), 0);

    EXPECT_FALSE (pm.setPresetFolder (root.getChildFile ("Second")));
    EXPECT_EQ (pm.presetFolder, first);
    EXPECT_EQ (settingsFile().loadFileAsString(), before);
    struct stat info {};
    ASSERT_EQ (stat (settingsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0444u);
    chmod (settingsFile().getFullPathName().toRawUTF8(), 0644);
}
#endif
