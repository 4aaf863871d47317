/*
 * Turns the shared settings file into a record and back. Reading goes from readBytes through
 * readFile into the fields; writing goes from the fields through toXml and document to
 * writeLocked, which replaces the file. SettingsWriter stands between these and the callers,
 * because it holds the posted changes that the file lacks. A change to the file needs the thread
 * mutex first, then the file lock, then a fresh read, and both locks stay held until the write is
 * over.
 */
#include "app/AppSettings.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/SettingsWriter.h"
#include "model/XmlText.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx
{
std::atomic<std::int32_t> writeGeneration { 0 };

namespace
{
    std::atomic<int> writeDelayMs { 0 };
}

// Made on first use, so it is ready however early a caller comes. Being recursive, it can be taken
// again by the thread that holds it.
std::recursive_mutex& settingsThreadLock()
{
    // Never destroyed: instances torn down while the process exits may still use it.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

namespace
{
    const char* const rootTag = "RuskarMaxSettings";

    // Absent means true; present, its first non-blank character decides.
    bool readSwitch (const juce::XmlElement& xml, const char* name)
    {
        if (! xml.hasAttribute (name))
            return true;

        // " Yes" and "true" give true; "0", "no" and a blank value give false, the last because
        // the first character of an empty string is the terminator.
        const auto first = xml.getStringAttribute (name).trimStart()[0];
        return first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y';
    }
}

//==============================================================================
AppSettings::FileLock::FileLock (const juce::File& lockFile, int timeoutMs)
{
    juce::String error;

    if (! AppPaths::ensureDirectory (lockFile.getParentDirectory(), error))
        return;

    const auto path = lockFile.getFullPathName();
    bool created = true;
    // O_EXCL shows whether this call made the file, so the mode is set only on a new file and one
    // already there keeps its own. The second open still has O_CREAT in case the file is removed
    // between the two.
    int handle = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (handle < 0 && errno == EEXIST)
    {
        created = false;
        handle = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }

    if (handle < 0)
        return;

    // The file is shared with other users' tools that may read it: 0644 whatever the umask.
    if (created)
        ::fchmod (handle, 0644);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        // LOCK_NB keeps the wait under the deadline's control; a plain flock could block for as
        // long as another process holds the lock. The lock belongs to this open of the file, so
        // two FileLock objects in one process exclude each other too.
        if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
        {
            fd = handle;
            return;
        }

        // Only a lock held elsewhere or an interrupted call is worth another try. Other errors end
        // the wait at once and leave fd at -1.
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;

        // Tested after the attempt, so even a time-out of 0 tries once.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            break;

        juce::Thread::sleep (1);
    }

    ::close (handle);
}

// The lock file stays on disk. If it were deleted, one process could hold the lock on the removed
// file while another locked a new file of the same name.
AppSettings::FileLock::~FileLock()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
}

//==============================================================================
juce::File AppSettings::settingsFile()
{
    return AppPaths::dataDirectory().getChildFile ("Settings.xml");
}

juce::File AppSettings::lockFile()
{
    return AppPaths::dataDirectory().getChildFile ("Settings.lock");
}

AppSettings::FileRead AppSettings::readBytes (const juce::File& file, juce::MemoryBlock& bytes, int* systemError)
{
    auto result = platform::RegularFileInput::OpenResult::ok;
    platform::FileStatus status;
    int error = 0;
    const auto in = platform::RegularFileInput::open (file, result, &status, &error);

    // A failure without an error number becomes EIO, so the caller has a reason to show.
    const auto failed = [systemError] (int code)
    {
        if (systemError != nullptr)
            *systemError = code != 0 ? code : EIO;
        return FileRead::failed;
    };

    if (in == nullptr)
    {
        // The folder test comes before the one for irregular files, so that a folder counts as
        // absent and not as invalid.
        if (result == platform::RegularFileInput::OpenResult::missing
            || platform::FileStatus::of (file).kind == platform::FileStatus::Kind::directory)
            return FileRead::absent;

        // Waiting cannot make these a settings file; anything else may pass.
        if (result == platform::RegularFileInput::OpenResult::notRegular || error == ELOOP)
            return FileRead::invalid;

        return failed (error);
    }

    // Checked before memory is taken, and it keeps the casts to int below in range: 1048576 bytes
    // pass, 1048577 do not.
    if (status.size > maxFileBytes)
        return FileRead::invalid;

    bytes.setSize ((size_t) status.size);
    // A short read, for instance of a file that shrank after it was opened, need not set errno.
    // Without this line an old error could be reported as the cause.
    errno = 0;

    if (in->read (bytes.getData(), (int) status.size) != (int) status.size)
    {
        const int code = errno;
        bytes.reset();
        return failed (code);
    }

    return FileRead::read;
}

AppSettings::FileRead AppSettings::readFile (juce::String& error, int* systemError)
{
    loaded = true;

    const auto file = settingsFile();
    juce::MemoryBlock bytes;
    int code = 0;
    const auto found = readBytes (file, bytes, &code);

    if (found == FileRead::absent)
        return found;

    if (found == FileRead::failed)
    {
        error = "Cannot read settings: " + file.getFullPathName() + ": " + FileSystem::reasonText (code);

        if (systemError != nullptr)
            *systemError = code;

        return found;
    }

    // Parsed from its bytes alone: no document type, no nesting that exhausts the stack,
    // and nothing that makes the reader open other files.
    const auto xml = found == FileRead::read ? parseXmlBytes (bytes.getData(), bytes.getSize()) : nullptr;

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (rootTag))
    {
        error = "Settings file unreadable, defaults used: " + file.getFullPathName();
        return FileRead::invalid;
    }

    // The fields change only from here on, after every check has passed, so a damaged file leaves
    // the record as it was.
    searchPaths.clear();

    for (auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("SearchPath"))
            continue;

        const auto path = child->getStringAttribute ("path");

        // The comparison is case-sensitive: "/Kits" and "/kits" are both kept.
        if (path.isNotEmpty() && ! searchPaths.contains (path, false))
            searchPaths.add (path);
    }

    autoAudition = readSwitch (*xml, "autoAudition");
    libraryCopySamples = readSwitch (*xml, "libraryCopySamples");
    // A missing attribute reads as empty text, so a value from an earlier read does not linger in
    // a record that is used again.
    lastFolder = xml->getStringAttribute ("lastFolder");
    lastBank = xml->getStringAttribute ("lastBank");
    libraryRoot = xml->getStringAttribute ("libraryRoot");

    ui.clear();

    for (auto* child : xml->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase ("Ui"))
        {
            for (int i = 0; i < child->getNumAttributes(); ++i)
                ui.set (juce::Identifier (child->getAttributeName (i)), child->getAttributeValue (i));

            // Only the first Ui element counts.
            break;
        }
    }

    return FileRead::read;
}

std::unique_ptr<juce::XmlElement> AppSettings::toXml() const
{
    auto xml = std::make_unique<juce::XmlElement> (rootTag);
    xml->setAttribute ("version", "1");
    xml->setAttribute ("autoAudition", autoAudition ? "1" : "0");

    if (lastFolder.isNotEmpty())
        xml->setAttribute ("lastFolder", lastFolder);

    // Written only when off, since readSwitch takes a missing attribute as true.
    if (! libraryCopySamples)
        xml->setAttribute ("libraryCopySamples", "0");

    if (lastBank.isNotEmpty())
        xml->setAttribute ("lastBank", lastBank);

    if (libraryRoot.isNotEmpty())
        xml->setAttribute ("libraryRoot", libraryRoot);

    for (const auto& path : searchPaths)
        xml->createNewChildElement ("SearchPath")->setAttribute ("path", path);

    if (! ui.isEmpty())
    {
        auto* element = xml->createNewChildElement ("Ui");

        for (int i = 0; i < ui.size(); ++i)
            element->setAttribute (ui.getName (i), ui.getValueAt (i).toString());
    }

    return xml;
}

bool AppSettings::load (juce::String& error)
{
    const auto found = SettingsWriter::get().readNewest (*this, error);
    return found == FileRead::absent || found == FileRead::read;
}

bool AppSettings::update (const Change& change, juce::String& error)
{
    // Locals are destroyed in reverse order, so the file lock is released before the mutex, and
    // both outlast the write in the return statement.
    const std::lock_guard<std::recursive_mutex> threadLock (settingsThreadLock());
    const FileLock fileLock (lockFile(), lockTimeoutMs);
    auto& writer = SettingsWriter::get();

    // Kept apart from `error`: a damaged file is simply replaced, and its sentence must not reach
    // a caller whose write succeeded.
    juce::String readError;

    // Read again under the locks, because another process may have written since this record was
    // loaded and its changes would be lost.
    if (readFile (readError) == FileRead::failed)
    {
        // What the file holds is unknown: writing this record would put defaults over it.
        writer.applyWaiting (*this);

        if (change)
            change (*this);

        error = readError;
        return false;
    }

    // The changes posted before this call are older: they go first, in the same write.
    return writer.writeWaiting (*this, fileLock.isHeld(), &change, false, error);
}

juce::MemoryBlock AppSettings::document() const
{
    juce::MemoryOutputStream out;
    toXml()->writeTo (out);
    return out.getMemoryBlock();
}

bool AppSettings::writeLocked (bool fileLockHeld, juce::String& error) const
{
    if (! fileLockHeld)
        DiagnosticLog::write ("Settings written without the file lock (lock not available)");

    if (! AppPaths::ensureDirectory (AppPaths::dataDirectory(), error))
        return false;

    // Into memory first; the bytes then replace the file in one rename, so no reader ever
    // meets a half-written file.
    const auto bytes = document();

    if (const int delay = writeDelayMs.load(); delay > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (delay));

    const auto file = settingsFile();
    juce::String reason;
    const bool written = FileSystem::replaceFileContents (file, bytes.getData(), bytes.getSize(), reason);
    ++writeGeneration;

    if (! written)
    {
        error = "Cannot write settings: " + file.getFullPathName();
        return false;
    }

    return true;
}

bool AppSettings::folderInTheWay()
{
    struct stat entry {};
    // lstat looks at the entry itself, so a link to a folder does not count. Nothing there, or a
    // failed call, gives false.
    return ::lstat (settingsFile().getFullPathName().toRawUTF8(), &entry) == 0 && S_ISDIR (entry.st_mode);
}

void AppSettings::setWriteDelayForTests (int milliseconds) noexcept
{
    writeDelayMs = milliseconds;
}

juce::String AppSettings::readLibraryRoot (bool* readFailed)
{
    // A new record starts with defaults, so after a failed read the result is empty unless a
    // waiting change has set the root.
    AppSettings settings;
    juce::String ignored;
    const auto found = SettingsWriter::get().readNewest (settings, ignored);

    if (readFailed != nullptr)
        *readFailed = found == FileRead::failed;

    return settings.libraryRoot;
}
}
