#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// File access for preset and settings files, which anyone may have put in the
// way: a FIFO, a link to a device, a name that is not UTF-8, a full disk.
class SafeFileAccess
{
public:
    // A folder path longer or deeper than this is refused: JUCE creates and
    // checks folders recursively, and no folder a user picks comes near.
    static constexpr int maxPathBytes = 4096;
    static constexpr int maxPathDepth = 64;

    // Temporary files of a save are named ".talvex-XXXXXXXX.partial"; one older
    // than this was left by a save that never finished.
    static constexpr juce::int64 staleTemporaryMilliseconds = 60 * 1000;

    // True for a regular file, after following symbolic links.
    static bool isRegularFile (const juce::File& file);

    // Reads a regular file of at most maxBytes whole. Opening never blocks, so a
    // FIFO that slipped in after the check cannot hang the caller.
    static bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content);

    // The regular files directly inside folder whose names are valid UTF-8 and
    // end with extension in any letter case, in the order the folder gives them.
    // Stale temporary files of our own found on the way are removed.
    static juce::Array<juce::File> findRegularFiles (const juce::File& folder, const juce::String& extension);

    // True when a name as JUCE holds it is valid UTF-8. Windows gives names in
    // UTF-16, where a lone surrogate becomes bytes that are not: a preset of
    // that name would make every state saved after it unreadable.
    static bool hasValidName (const juce::String& fileName);

    // True when the path is within maxPathBytes and maxPathDepth.
    static bool isUsableFolderPath (const juce::File& folder);

    // Creates folder and its missing parents one level at a time; false for a
    // path that is not usable or a folder that could not be made.
    static bool createFolder (const juce::File& folder);

    // A number that changes whenever an entry is added to, removed from or
    // renamed in folder (its modification time, to the millisecond where the
    // system keeps it); 0 when folder is not there.
    static juce::int64 folderStamp (const juce::File& folder);

    // True for an existing file that the user locked against writing.
    static bool isReadOnly (const juce::File& file);

    // Writes a temporary file beside target, checks that every byte reached it
    // and reads back the same, and only then puts it in target's place. A
    // target that is a symbolic link keeps the link: the file it points to is
    // replaced. A read-only target is not replaced, and keeps its mode
    // otherwise. On any failure target keeps its old content and the result is
    // false.
    static bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);

    // True for the name of a temporary file that a save of ours makes, or that
    // earlier versions made (".<name>.talvex_temp<hex>.partial").
    static bool isTemporaryFileName (const juce::String& fileName);
};
