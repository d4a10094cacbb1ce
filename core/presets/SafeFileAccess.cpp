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

namespace
{
const char* const temporaryPrefix = ".talvex-";
const char* const temporarySuffix = ".partial";

// Removes a temporary file of ours that no save is still writing.
void removeIfStaleTemporary (const juce::File& file)
{
    const auto age = juce::Time::getCurrentTime() - file.getLastModificationTime();
    if (age.inMilliseconds() > SafeFileAccess::staleTemporaryMilliseconds && ! file.isSymbolicLink() && file.existsAsFile())
        file.deleteFile();
}

// Deletes the temporary file of a save unless it was put in place.
struct TemporaryFileGuard
{
    juce::File file;
    ~TemporaryFileGuard() { if (file != juce::File()) file.deleteFile(); }
};
} // namespace

juce::Array<juce::File> SafeFileAccess::findRegularFiles (const juce::File& folder, const juce::String& extension)
{
    juce::Array<juce::File> found;

   #if JUCE_WINDOWS
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto fileName = file.getFileName();
        if (! hasValidName (fileName))
            continue;
        if (isTemporaryFileName (fileName))
            removeIfStaleTemporary (file);
        else if (fileName.endsWithIgnoreCase (extension) && file.existsAsFile())
            found.add (file);
    }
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
        if (isTemporaryFileName (fileName))
        {
            removeIfStaleTemporary (folder.getChildFile (fileName));
            continue;
        }

        if (! fileName.endsWithIgnoreCase (extension))
            continue;

        // The folder's own word on the type spares a stat per file; a link
        // or an unknown type is followed.
        const auto file = folder.getChildFile (fileName);
        if (entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && isRegularFile (file)))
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

bool SafeFileAccess::isUsableFolderPath (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.getNumBytesAsUTF8() > (size_t) maxPathBytes)
        return false;

    int depth = 0;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '/' || *p == '\\')
            ++depth;

    return depth <= maxPathDepth;
}

bool SafeFileAccess::createFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! isUsableFolderPath (folder))
        return false;

    // The missing levels, innermost first; each is then made under a parent
    // that exists, so JUCE's own creation never recurses.
    juce::Array<juce::File> missing;
    for (auto level = folder; ! level.exists(); level = level.getParentDirectory())
    {
        if (level.getParentDirectory() == level)
            return false;
        missing.add (level);
    }

    for (int i = missing.size(); --i >= 0;)
        if (missing.getReference (i).createDirectory().failed())
            return false;

    return folder.isDirectory();
}

juce::int64 SafeFileAccess::folderStamp (const juce::File& folder)
{
   #if JUCE_WINDOWS
    return folder.isDirectory() ? folder.getLastModificationTime().toMilliseconds() : 0;
   #else
    struct stat info;
    if (folder == juce::File() || stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return 0;
    return (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
   #endif
}

bool SafeFileAccess::isReadOnly (const juce::File& file)
{
   #if JUCE_WINDOWS
    return file.existsAsFile() && ! file.hasWriteAccess();
   #else
    // A file without any write permission counts as locked even for a user
    // whom the system would let write it.
    struct stat info;
    const auto path = file.getFullPathName().toRawUTF8();
    return stat (path, &info) == 0 && S_ISREG (info.st_mode)
           && ((info.st_mode & 0222) == 0 || access (path, W_OK) != 0);
   #endif
}

bool SafeFileAccess::isTemporaryFileName (const juce::String& fileName)
{
    if (! fileName.startsWithChar ('.') || ! fileName.endsWithIgnoreCase (temporarySuffix))
        return false;

    return (fileName.startsWith (temporaryPrefix) && fileName.length() == 24)
           || fileName.containsIgnoreCase (".talvex_temp");
}

bool SafeFileAccess::replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File())
        return false;

    // A link stays a link: what it points to gets the new content.
    auto destination = target;
    for (int hops = 0; destination.isSymbolicLink(); ++hops)
    {
        if (hops == 32)
            return false;
        destination = destination.getLinkedTarget();
    }

    if (destination.isDirectory() || isReadOnly (destination))
        return false;

    const auto parent = destination.getParentDirectory();
    if (! parent.isDirectory() && (destination != target || ! createFolder (parent)))
        return false;

    // A short name of its own keeps the temporary file out of the preset list
    // and fits beside every name the file system can hold.
    TemporaryFileGuard temp;
    for (int attempt = 0; attempt < 16 && temp.file == juce::File(); ++attempt)
    {
        const auto candidate = parent.getChildFile (temporaryPrefix
            + juce::String::toHexString ((juce::uint32) juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
            + temporarySuffix);
        if (! candidate.exists())
            temp.file = candidate;
    }
    if (temp.file == juce::File())
        return false;

    {
        juce::FileOutputStream out (temp.file);
        if (! out.openedOk() || ! out.write (data, numBytes))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

   #if ! JUCE_WINDOWS
    // The new file takes the old one's permissions, as an overwrite would.
    struct stat info;
    if (stat (destination.getFullPathName().toRawUTF8(), &info) == 0
        && chmod (temp.file.getFullPathName().toRawUTF8(), info.st_mode & 07777) != 0)
        return false;
   #endif

    // A short write (a full disk) is not always reported: the text read back
    // must be the text written.
    juce::MemoryBlock written;
    if (! readRegularFile (temp.file, numBytes, written) || written.getSize() != numBytes
        || (numBytes > 0 && std::memcmp (written.getData(), data, numBytes) != 0))
        return false;

    if (! temp.file.replaceFileIn (destination))
        return false;

    temp.file = juce::File();
    return true;
}
