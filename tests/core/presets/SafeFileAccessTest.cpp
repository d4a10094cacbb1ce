#include <gtest/gtest.h>

#include "core/presets/SafeFileAccess.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
class SafeFileAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("safe-file-access");
        folder.deleteRecursively();
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (SafeFileAccessTest, ReadsOnlyRegularFilesUpToTheCap)
{
    juce::MemoryBlock content;
    const auto file = folder.getChildFile ("a.txt");
    file.replaceWithText ("12345");
    EXPECT_TRUE (SafeFileAccess::readRegularFile (file, 5, content));
    EXPECT_EQ (content.toString(), "12345");
    EXPECT_FALSE (SafeFileAccess::readRegularFile (file, 4, content));
    EXPECT_EQ (content.getSize(), 0u);

    EXPECT_FALSE (SafeFileAccess::readRegularFile (folder, 100, content));
    EXPECT_FALSE (SafeFileAccess::readRegularFile (folder.getChildFile ("missing"), 100, content));

   #if ! JUCE_WINDOWS
    // Refused without being opened for reading, so neither blocks nor fills memory.
    const auto fifo = folder.getChildFile ("fifo");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_FALSE (SafeFileAccess::readRegularFile (fifo, 100, content));
    const auto zero = folder.getChildFile ("zero");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    EXPECT_FALSE (SafeFileAccess::readRegularFile (zero, 100, content));
    EXPECT_FALSE (SafeFileAccess::isRegularFile (zero));
   #endif
}

TEST_F (SafeFileAccessTest, ReplaceKeepsTheOldFileOnFailure)
{
    const auto target = folder.getChildFile ("t.talvex");
    EXPECT_TRUE (SafeFileAccess::replaceWithData (target, "new", 3));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_TRUE (SafeFileAccess::replaceWithData (target, "newer", 5));
    EXPECT_EQ (target.loadFileAsString(), "newer");

    // A target that is a folder, even an empty one, is left alone.
    const auto dir = folder.getChildFile ("d.talvex");
    dir.createDirectory();
    EXPECT_FALSE (SafeFileAccess::replaceWithData (dir, "x", 1));
    EXPECT_TRUE (dir.isDirectory());

    // In a sub-folder that does not exist yet.
    EXPECT_TRUE (SafeFileAccess::replaceWithData (folder.getChildFile ("sub/inner.talvex"), "x", 1));

    // Nothing but the targets is left behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

#if ! JUCE_WINDOWS
// Saving over a preset shared through a link replaced the link by a plain
// file, and the shared file kept its old content; a locked file was replaced
// and a file's mode went back to 644.
TEST_F (SafeFileAccessTest, ReplaceKeepsLinksLockedFilesAndModes)
{
    const auto shared = folder.getChildFile ("library").getChildFile ("Pad.talvex");
    shared.getParentDirectory().createDirectory();
    shared.replaceWithText ("old");
    const auto link = folder.getChildFile ("Pad.talvex");
    ASSERT_EQ (symlink ("library/Pad.talvex", link.getFullPathName().toRawUTF8()), 0);
    const auto linkToLink = folder.getChildFile ("Again.talvex");
    ASSERT_TRUE (link.createSymbolicLink (linkToLink, true));

    EXPECT_TRUE (SafeFileAccess::replaceWithData (link, "new", 3));
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (shared.loadFileAsString(), "new");
    EXPECT_TRUE (SafeFileAccess::replaceWithData (linkToLink, "newer", 5));
    EXPECT_TRUE (linkToLink.isSymbolicLink());
    EXPECT_EQ (shared.loadFileAsString(), "newer");

    const auto modeOf = [] (const juce::File& f) {
        struct stat info {};
        stat (f.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    };

    const auto locked = folder.getChildFile ("Locked.talvex");
    locked.replaceWithText ("mine");
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0444), 0);
    EXPECT_TRUE (SafeFileAccess::isReadOnly (locked));
    EXPECT_FALSE (SafeFileAccess::replaceWithData (locked, "x", 1));
    EXPECT_EQ (locked.loadFileAsString(), "mine");
    EXPECT_EQ (modeOf (locked), 0444u);

    const auto privateFile = folder.getChildFile ("Private.talvex");
    privateFile.replaceWithText ("a");
    ASSERT_EQ (chmod (privateFile.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (SafeFileAccess::replaceWithData (privateFile, "b", 1));
    EXPECT_EQ (privateFile.loadFileAsString(), "b");
    EXPECT_EQ (modeOf (privateFile), 0600u);

    // Only the targets and the links are there.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 4);
}
#endif

// Names as the Windows listing gives them, converted from UTF-16 as JUCE does.
TEST (SafeFileAccess, NamesFromUtf16WithLoneSurrogatesAreRefused)
{
    struct Case { std::u16string name; bool valid; };
    const Case cases[] = {
        { u"Pad.talvex", true },
        { u"Stra\u00dfe \u20ac.talvex", true },
        { u"Keys \U0001F3B9.talvex", true },              // a surrogate pair
        { std::u16string (u"a") + char16_t (0xd800) + u".talvex", false }, // lone high surrogate
        { std::u16string (u"a") + char16_t (0xdc00) + u".talvex", false }, // lone low surrogate
        { std::u16string (1, char16_t (0xdfff)) + char16_t (0xd800) + u".talvex", false },
    };
    for (const auto& c : cases)
    {
        const juce::String name (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (c.name.c_str())));
        EXPECT_EQ (SafeFileAccess::hasValidName (name), c.valid) << name.toStdString();
    }
}
