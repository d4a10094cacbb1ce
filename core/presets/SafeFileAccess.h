#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// File access for preset and settings files, which anyone may have put in the
// way: a FIFO, a link to a device, a name that is not UTF-8, a full disk.
class SafeFileAccess
{
public:
    // True for a regular file, after following symbolic links.
    static bool isRegularFile (const juce::File& file);

    // Reads a regular file of at most maxBytes whole. Opening never blocks, so a
    // FIFO that slipped in after the check cannot hang the caller.
    static bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content);

    // The regular files directly inside folder whose names are valid UTF-8 and
    // end with extension in any letter case, in the order the folder gives them.
    static juce::Array<juce::File> findRegularFiles (const juce::File& folder, const juce::String& extension);

    // True when a name as JUCE holds it is valid UTF-8. Windows gives names in
    // UTF-16, where a lone surrogate becomes bytes that are not: a preset of
    // that name would make every state saved after it unreadable.
    static bool hasValidName (const juce::String& fileName);

    // Writes a temporary file beside target, checks that every byte reached it
    // and reads back the same, and only then puts it in target's place. On any
    // failure target keeps its old content and the result is false.
    static bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);
};
