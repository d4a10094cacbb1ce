#include <gtest/gtest.h>

#include "core/TalvexAudioProcessor.h"
#include "editor/PresetRow.h"

#include <vector>

struct PresetRowTestAccess
{
    static juce::Label& label (PresetRow& r) { return r.nameLabel; }
    static juce::Button& next (PresetRow& r) { return r.nextButton; }
    static void saveFromDialog (PresetRow& r, const juce::File& f) { r.saveFromDialogResult (f); }
    static void chooseFolder (PresetRow& r, const juce::File& f) { r.setFolderFromDialogResult (f); }
};

namespace
{
using Access = PresetRowTestAccess;

// The row on its own, in an owner of the header's size; every message box is
// recorded instead of shown.
struct PresetRowFixture : ::testing::Test
{
    struct Box { juce::String message; std::function<void (int)> answer; };

    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("row-presets", "", false);
        ASSERT_TRUE (processor.presetManager.setPresetFolder (folder));
        owner.setSize (750, 64);
        row.addToOwner();
        row.setBounds ({ 0, 0, 750, 64 }, 750);
        row.showMessageBox = [this] (const juce::MessageBoxOptions& o, std::function<void (int)> answer)
        { boxes.push_back ({ o.getMessage(), std::move (answer) }); };
        row.refresh();
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        folder.getSiblingFile ("desktop").deleteRecursively();
    }

    juce::String shown() { return Access::label (row).getText(); }

    TalvexAudioProcessor processor;
    juce::Component owner;
    PresetRow row { processor.presetManager, owner };
    juce::File folder;
    std::vector<Box> boxes;
};
} // namespace

// setPresetFolder's failure was ignored: the folder the user chose was
// silently not applied.
TEST_F (PresetRowFixture, AFolderThatCannotBeUsedIsShownAndTheOldOneStays)
{
    folder.getChildFile ("A.talvex").replaceWithText (processor.apvts.copyState().createXml()->toString());
    row.refresh();
    const auto inTheWay = folder.getSiblingFile ("row-plain-file");
    inTheWay.replaceWithText ("not a folder");

    Access::chooseFolder (row, inTheWay.getChildFile ("Chosen"));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].message.contains ("Chosen")) << boxes[0].message;
    EXPECT_EQ (processor.presetManager.presetFolder, folder);
    EXPECT_TRUE (Access::next (row).isEnabled());

    // A folder that can be used says nothing.
    const auto other = folder.getChildFile ("Other");
    Access::chooseFolder (row, other);
    EXPECT_EQ (boxes.size(), 1u);
    EXPECT_EQ (processor.presetManager.presetFolder, other);
    EXPECT_FALSE (Access::next (row).isEnabled());
    inTheWay.deleteFile();
}

// A name of a million letters took the editor's first frame 1.3 s to lay out.
TEST_F (PresetRowFixture, ALongNameIsCutBeforeLayout)
{
    processor.presetManager.setCurrentPresetName (juce::String::repeatedString ("a", 1040000));
    row.refreshIfRenamed();
    EXPECT_LE (shown().length(), 100);
    EXPECT_TRUE (shown().startsWith ("aaaa"));

    processor.presetManager.setCurrentPresetName ("Short");
    row.refreshIfRenamed();
    EXPECT_EQ (shown(), "Short");
}

// "Caf\u00e9" was saved as "Caf" without a word; where the written name still
// differs from the one typed, the label shows the written one.
TEST_F (PresetRowFixture, TheLabelShowsTheNameAsWritten)
{
    struct Case { juce::String result, written; };
    const Case cases[] = {
        { juce::String::fromUTF8 ("Caf\xc3\xa9.talvex"), juce::String::fromUTF8 ("Caf\xc3\xa9") },
        { juce::String::fromUTF8 ("\xe5\xa4\x9c\xe6\x9b\xb2.talvex"), juce::String::fromUTF8 ("\xe5\xa4\x9c\xe6\x9b\xb2") },
        { "Lead: 2?.talvex", "Lead 2" },
        { "Pad. .talvex", "Pad" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        Access::saveFromDialog (row, folder.getChildFile (c.result));
        EXPECT_TRUE (folder.getChildFile (c.written + ".talvex").existsAsFile());
        EXPECT_EQ (shown(), c.written);
    }
    EXPECT_TRUE (boxes.empty());
}

// Saving "Bass" beside "Bass.TALVEX" added a second "Bass"; it replaces that
// file, after the same question as any replace.
TEST_F (PresetRowFixture, SavingOverAnotherExtensionCaseAsksAboutThatFile)
{
    const auto existing = folder.getChildFile ("Bass.TALVEX");
    existing.replaceWithText ("old");
    row.refresh();

    Access::saveFromDialog (row, folder.getSiblingFile ("desktop").getChildFile ("Bass.talvex"));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_TRUE (boxes[0].message.contains ("\"Bass\"")) << boxes[0].message;
    EXPECT_EQ (existing.loadFileAsString(), "old");

    boxes[0].answer (1);
    EXPECT_NE (existing.loadFileAsString(), "old");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (processor.presetManager.presetNames, juce::StringArray ({ "Bass" }));
    EXPECT_EQ (shown(), "Bass");
}
