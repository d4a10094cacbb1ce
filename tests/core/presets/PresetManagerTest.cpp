#include <gtest/gtest.h>

#include "core/presets/PresetManager.h"
#include "core/presets/TestProcessor.h"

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

TEST_F (PresetManagerTest, ListsPresetFilesInNaturalOrder)
{
    for (auto* name : { "Pad 10.talvex", "pad 2.talvex", "Bass.talvex", "notes.txt", "a.talvex",
                        "a b.talvex", "Drone.TALVEX", ".talvex", "Pad.talvex.bak" })
        writeFile (root, name, presetText (0.1f));
    root.getChildFile ("More.talvex").createDirectory();
    root.getChildFile ("More.talvex").getChildFile ("Deep.talvex").replaceWithText (presetText (0.1f));

    auto& pm = managerFor (root);

    const juce::StringArray expected { ".talvex", "a b", "a", "Bass", "Drone", "pad 2", "Pad 10" };
    EXPECT_EQ (pm.presetNames.joinIntoString ("|"), expected.joinIntoString ("|"));
    ASSERT_EQ (pm.presetFiles.size(), expected.size());
    EXPECT_EQ (pm.presetFiles[4].getFileName(), juce::String ("Drone.TALVEX"));
    EXPECT_EQ (pm.currentPresetIndex, 0);
    EXPECT_EQ (pm.currentPresetName, juce::String ("Init"));

    // Files added or removed outside show up at the next operation.
    root.getChildFile ("Bass.talvex").deleteFile();
    writeFile (root, "Zed.talvex", presetText (0.1f));
    pm.refreshPresetList();
    EXPECT_EQ (pm.presetNames, juce::StringArray ({ ".talvex", "a b", "a", "Drone", "pad 2", "Pad 10", "Zed" }));
}

TEST_F (PresetManagerTest, StepsInACircle)
{
    writeFile (root, "A.talvex", presetText (0.1f));
    writeFile (root, "B.talvex", presetText (0.2f));
    writeFile (root, "C.talvex", presetText (0.3f));

    {
        auto& pm = managerFor (root);
        EXPECT_TRUE (pm.loadNextPreset());
        EXPECT_EQ (pm.currentPresetName, juce::String ("B"));
        EXPECT_EQ (pm.currentPresetIndex, 1);
        EXPECT_FLOAT_EQ (processor.raw ("gain"), 0.2f);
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
        EXPECT_EQ (processor.apvts.state.getProperty ("metaLoadedPresetName").toString(), juce::String ("Elsewhere"));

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
    processor.setRaw ("gain", 0.33f);

    for (int expectedIndex : { 1, 2, 3 })
    {
        EXPECT_FALSE (pm.loadNextPreset());
        EXPECT_EQ (pm.currentPresetIndex, expectedIndex);   // stepping moved on regardless
        EXPECT_EQ (pm.currentPresetName, juce::String ("Init"));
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
    struct Case { const char* given; const char* fileName; const char* listed; };
    const Case cases[] = {
        { "  Warm Pad  ",  "Warm Pad.talvex",  "Warm Pad" },
        { "Lead#1?",       "Lead1.talvex",     "Lead1" },
        { "Bass.alt",      "Bass.alt.talvex",  "Bass.alt" },
        { "Drone.TALVEX",  "Drone.TALVEX",     "Drone" },
        { "Sub/Low",       "Low.talvex",       "Low" },
        { "Sub\\Back",     "Back.talvex",      "Back" },
        { "../../Up",      "Up.talvex",        "Up" },
        { "C:\\x\\Win",    "Win.talvex",       "Win" },
    };

    auto& pm = managerFor (root);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        EXPECT_TRUE (pm.savePresetWithName (c.given));
        const auto file = root.getChildFile (c.fileName);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (pm.currentPresetName, juce::String (c.listed));
        ASSERT_GE (pm.currentPresetIndex, 0);
        EXPECT_EQ (pm.presetFiles[pm.currentPresetIndex], file);
        EXPECT_EQ (pm.presetNames[pm.currentPresetIndex], juce::String (c.listed));
    }

    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 8);

    const auto indexBefore = pm.currentPresetIndex;

    for (auto* nothingLeft : { "***", "", "   ", "Sub/", "#?" })
    {
        SCOPED_TRACE (nothingLeft);
        EXPECT_FALSE (pm.savePresetWithName (nothingLeft));
        EXPECT_EQ (pm.currentPresetName, juce::String ("Win"));
        EXPECT_EQ (pm.currentPresetIndex, indexBefore);
    }

    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 8);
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
