#include "core/presets/SafeFileAccess.h"

#include "core/UntrustedXmlReader.h"

#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

bool SafeFileAccess::isRegularFile (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info;
    return file != juce::File() && stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

bool SafeFileAccess::readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& content)
{
    content.reset();

    if (! isRegularFile (file))
        return false;

   #if JUCE_WINDOWS
    if (file.getSize() > (juce::int64) maxBytes)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    // The file may have grown since its size was read.
    if (in.readIntoMemoryBlock (content, (ssize_t) maxBytes + 1) > maxBytes)
    {
        content.reset();
        return false;
    }
    return true;
   #else
    // The file was regular a moment ago; O_NONBLOCK keeps a FIFO swapped in
    // since from blocking the open, and fstat then refuses it.
    const int fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info;
    bool ok = fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::uint64) info.st_size <= maxBytes;

    if (ok)
    {
        content.setSize (maxBytes + 1);
        size_t total = 0;

        while (total <= maxBytes)
        {
            const auto got = read (fd, static_cast<char*> (content.getData()) + total, maxBytes + 1 - total);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                ok = got == 0;
                break;
            }
            total += (size_t) got;
        }

        ok = ok && total <= maxBytes;
        content.setSize (ok ? total : 0);
    }

    close (fd);
    return ok;
   #endif
}

juce::Array<juce::File> SafeFileAccess::findRegularFiles (const juce::File& folder, const juce::String& extension)
{
    juce::Array<juce::File> found;

   #if JUCE_WINDOWS
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (hasValidName (file.getFileName()) && file.existsAsFile() && file.getFileName().endsWithIgnoreCase (extension))
            found.add (file);
   #else
    // JUCE's directory iterator reads past the end of a name that is not
    // valid UTF-8, so the folder is read here and such names never reach it.
    auto* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return found;

    while (const auto* entry = readdir (dir))
    {
        const auto* name = entry->d_name;
        const auto length = std::strlen (name);

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0
            || ! talvex::UntrustedXmlReader::isValidUtf8 (name, length))
            continue;

        const auto fileName = juce::String::fromUTF8 (name, (int) length);
        if (! fileName.endsWithIgnoreCase (extension))
            continue;

        const auto file = folder.getChildFile (fileName);
        if (isRegularFile (file))
            found.add (file);
    }

    closedir (dir);
   #endif

    return found;
}

bool SafeFileAccess::hasValidName (const juce::String& fileName)
{
    const char* const bytes = fileName.toRawUTF8();
    return talvex::UntrustedXmlReader::isValidUtf8 (bytes, std::strlen (bytes));
}

bool SafeFileAccess::replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || target.isDirectory())
        return false;

    const auto parent = target.getParentDirectory();
    if (! parent.isDirectory() && parent.createDirectory().failed())
        return false;

    // Its own extension keeps the temporary file out of the preset list.
    juce::TemporaryFile temp (target.getSiblingFile (target.getFileName() + ".partial"),
                              juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (data, numBytes))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // A short write (a full disk) is not always reported: the text read back
    // must be the text written.
    juce::MemoryBlock written;
    if (! readRegularFile (temp.getFile(), numBytes, written) || written.getSize() != numBytes
        || (numBytes > 0 && std::memcmp (written.getData(), data, numBytes) != 0))
        return false;

    return temp.getFile().replaceFileIn (target);
}
