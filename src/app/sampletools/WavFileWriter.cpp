// Writing a rendered hit as a 24-bit WAV file that never replaces another item: a
// hidden temporary sibling, created exclusively, put in place by a hard link, an
// exclusive rename or an exclusive copy.

#include "app/sampletools/WavFileWriter.h"

#include "platform/FileSystem.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <unistd.h>

namespace rmx::PadExport
{

namespace
{
    constexpr int framesPerBlock = 8192;
    constexpr size_t copyBufferBytes = 65536;
    constexpr int maxTemporaryAttempts = 64;
    constexpr int maxNameNumber = 99999;

    // Not owned. writeWav loads it once at its start, so a write under way keeps the record it
    // began with.
    std::atomic<const WriteFaults*> installedFaults { nullptr };

    juce::String systemReason (int error)
    {
        return juce::String (juce::CharPointer_UTF8 (std::strerror (error)));
    }

    juce::String existsText (const juce::File& file)
    {
        return "\"" + file.getFileName() + "\" exists already (nothing is overwritten)";
    }

    // A repeated value does no harm: the exclusive creation in writeWav then fails with EEXIST and
    // another name is drawn. That is why the weaker generator will do when the system call fails
    // or comes up short.
    std::uint32_t systemRandom()
    {
        std::uint32_t value = 0;
        if (::getrandom (&value, sizeof (value), 0) == (ssize_t) sizeof (value))
            return value;
        return (std::uint32_t) juce::Random::getSystemRandom().nextInt();
    }

    /** Writes every byte, retrying interrupted calls; false on an error or a call
        that wrote nothing. */
    bool writeAll (int fd, const char* data, size_t numBytes) noexcept
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            // A call may take fewer bytes than offered: of 65536 bytes with 40000 taken, the next
            // round offers the remaining 25536.
            data += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    /** The output stream over a POSIX file descriptor that the toolkit's WAV writer
        writes through; it owns the descriptor and raises `failed` on any error. */
    class FdOutputStream : public juce::OutputStream
    {
    public:
        FdOutputStream (int descriptor, bool* failedFlag) noexcept : fd (descriptor), failed (failedFlag) {}

        // Closing can report a write error that no earlier call showed, so its result goes into
        // the flag as well. The flag has to outlive the stream, since it may be written here.
        ~FdOutputStream() override
        {
            if (fd >= 0 && ::close (fd) != 0)
                *failed = true;
        }

        // Nothing is buffered in this class: write passes its bytes straight to the descriptor.
        void flush() override {}

        // Needed because the WAV writer goes back to the start to rewrite the header once the
        // length is known.
        bool setPosition (juce::int64 position) override
        {
            return ::lseek (fd, (off_t) position, SEEK_SET) == (off_t) position;
        }

        juce::int64 getPosition() override
        {
            return (juce::int64) ::lseek (fd, 0, SEEK_CUR);
        }

        bool write (const void* data, size_t numBytes) override
        {
            // The flag is only ever raised, so a later write that succeeds does not hide an
            // earlier failure.
            if (writeAll (fd, static_cast<const char*> (data), numBytes))
                return true;

            *failed = true;
            return false;
        }

    private:
        int fd;
        bool* failed;
    };

    /** Copies the temporary file's bytes into the freshly created target `out`. */
    bool copyInto (int out, const juce::File& from)
    {
        const int in = ::open (from.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return false;

        std::unique_ptr<char[]> buffer (new char[copyBufferBytes]);
        bool ok = true;

        for (;;)
        {
            const auto got = ::read (in, buffer.get(), copyBufferBytes);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                ok = false;

            if (got <= 0 || ! writeAll (out, buffer.get(), (size_t) got))
            {
                // Only the end of the file (got is 0) counts as success. A failed write arrives
                // here with got above 0, a failed read with got below 0, and both give false.
                ok = ok && got == 0;
                break;
            }
        }

        ::close (in);
        return ok;
    }

    /** Puts the complete temporary file under the target name, never replacing
        anything; the temporary name is gone afterwards whatever happens. */
    bool place (const juce::File& temporary, const juce::File& target, juce::String& error,
                const WriteFaults* faults)
    {
        // The link comes first because it gives the finished data its final name in one step. Both
        // names then refer to the same file, so deleting the temporary one leaves the target
        // whole.
        const int linkError = faults != nullptr && faults->linkError != 0
                                ? faults->linkError : FileSystem::exclusiveLink (temporary, target);
        if (linkError == 0)
        {
            temporary.deleteFile();
            return true;
        }

        // A taken name ends the attempt, as the other ways would meet the same entry. Any other
        // error, such as a file system without hard links, leads on to the rename.
        if (linkError == EEXIST)
        {
            error = existsText (target);
            temporary.deleteFile();
            return false;
        }

        const int renameError = faults != nullptr && faults->renameError != 0
                                  ? faults->renameError : FileSystem::exclusiveRename (temporary, target);
        // The rename has used up the temporary name, so nothing is left to delete.
        if (renameError == 0)
            return true;

        if (renameError == EEXIST)
        {
            error = existsText (target);
            temporary.deleteFile();
            return false;
        }

        // Neither links nor exclusive renames here: an exclusive copy.
        int out = -1;
        // An injected error skips the real creation: out stays -1 and the failure branch below
        // reports that error.
        int createError = faults != nullptr ? faults->copyCreateError : 0;
        if (createError == 0)
        {
            out = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            createError = out < 0 ? errno : 0;
        }

        if (out < 0)
        {
            error = createError == EEXIST ? existsText (target)
                                          : "Could not create " + target.getFullPathName() + ": " + systemReason (createError);
            temporary.deleteFile();
            return false;
        }

        bool ok = ! (faults != nullptr && faults->failCopy) && copyInto (out, temporary);
        // The close stands first in the expression so that it also runs after a failed copy; its
        // own failure makes the copy count as failed.
        ok = (::close (out) == 0) && ok;
        temporary.deleteFile();

        if (! ok)
        {
            error = "Could not write " + target.getFullPathName() + " (disk full?)";
            // Deleting is allowed only because the exclusive creation above proved that this call
            // made the file.
            target.deleteFile();
            return false;
        }

        return true;
    }
}

//==============================================================================
void setWriteFaultsForTesting (const WriteFaults* faults) noexcept
{
    installedFaults.store (faults);
}

bool writeWav (const juce::File& target, const Pcm24& pcm, juce::String& error,
               const std::function<bool()>& cancelled)
{
    const WriteFaults* faults = installedFaults.load();
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
    {
        juce::String reason;
        if (! FileSystem::createDirectories (folder, reason))
        {
            error = "Could not create the folder " + folder.getFullPathName() + ": " + reason;
            return false;
        }
    }

    // An early refusal that saves writing the audio. The name can still be taken while the blocks
    // are written, so the exclusive steps in place decide.
    if (FileSystem::entryExists (target))
    {
        error = existsText (target);
        return false;
    }

    // The hidden temporary sibling, created exclusively under a random name.
    juce::File temporary;
    int fd = -1;

    // Only a name collision leads to another attempt; other errors, or a collision on the last
    // attempt, return. After the loop fd is therefore a valid descriptor.
    for (int attempt = 0; attempt < maxTemporaryAttempts && fd < 0; ++attempt)
    {
        // The temporary file lies in the target's own folder because hard links and renames work
        // only within one file system. For "Kick.wav" and the value 0x1a2b the name is
        // ".Kick.wav.00001a2b.part".
        temporary = folder.getChildFile ("." + target.getFileName() + "."
                                         + juce::String::toHexString ((juce::int64) systemRandom()).paddedLeft ('0', 8)
                                         + ".part");
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 && (errno != EEXIST || attempt == maxTemporaryAttempts - 1))
        {
            error = "Could not write to " + folder.getFullPathName() + ": " + systemReason (errno);
            return false;
        }
    }

    // Declared before the writer, so that it still exists whenever the writer destroys the stream.
    bool failed = false;
    auto* stream = new FdOutputStream (fd, &failed);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, pcm.sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
    {
        // The writer takes over the stream only when it is created; without one the stream is
        // still owned here, and deleting it closes the descriptor.
        delete stream;
        temporary.deleteFile();
        error = "Could not start the WAV file";
        return false;
    }

    // The writer takes the top three bytes of each 32-bit value.
    std::vector<int> left ((size_t) framesPerBlock), right ((size_t) framesPerBlock);
    // The writer expects a list of channel pointers ended by a null. The vectors keep their size,
    // so the pointers stay valid for every block.
    const int* channels[3] = { left.data(), right.data(), nullptr };
    // The shorter channel sets the length, which keeps the reads below within both.
    const size_t frames = std::min (pcm.left.size(), pcm.right.size());
    bool stopped = false;
    int block = 0;

    for (size_t start = 0; start < frames; start += (size_t) framesPerBlock, ++block)
    {
        if (cancelled && cancelled())
        {
            error = "Cancelled";
            stopped = true;
            break;
        }

        // The last block may be shorter: 20000 frames are written as 8192, 8192 and 3616.
        const int n = (int) std::min ((size_t) framesPerBlock, frames - start);
        for (int i = 0; i < n; ++i)
        {
            // The shift puts the sign of the 24-bit value into bit 31: -1 becomes 0xFFFFFF00. It
            // is done unsigned because shifting a negative int left is undefined before C++20.
            left[(size_t) i] = (int) ((std::uint32_t) pcm.left[start + (size_t) i] << 8);
            right[(size_t) i] = (int) ((std::uint32_t) pcm.right[start + (size_t) i] << 8);
        }

        const bool faked = faults != nullptr && faults->failBlock == block;
        if (faked || ! writer->write (channels, n))
        {
            error = "Writing the WAV file failed (disk full?)";
            stopped = true;
            break;
        }
    }

    // Has to come before failed is read, as the header rewrite and the close can still raise it,
    // and before the file is linked or copied.
    writer.reset();   // the final header; closes the descriptor

    // Asked before failed, so that "Cancelled" stays the message even if closing the file went
    // wrong too.
    if (stopped)
    {
        temporary.deleteFile();
        return false;
    }

    if (failed)
    {
        error = "Writing the WAV file failed (disk full?)";
        temporary.deleteFile();
        return false;
    }

    // The early check is past and the name not yet claimed, so a target created in this call is
    // met by the exclusive steps of place.
    if (faults != nullptr && faults->beforePlacing)
        faults->beforePlacing();

    return place (temporary, target, error, faults);
}

juce::File freeFile (const juce::File& folder, const juce::String& name)
{
    auto base = juce::File::createLegalFileName (name.trim());
    // Making the name legal drops characters, so a name such as "?" can end up empty here as well
    // as a blank one.
    if (base.isEmpty())
        base = "Hit";

    auto candidate = folder.getChildFile (base + ".wav");

    // Numbers start at 2 because the plain name counts as the first: with "Kick.wav" and "Kick
    // 2.wav" present the result is "Kick 3.wav". The candidate with the last number is returned
    // without being looked up; writeWav refuses it if it is taken.
    for (int n = 2; n <= maxNameNumber && FileSystem::entryExists (candidate); ++n)
        candidate = folder.getChildFile (base + " " + juce::String (n) + ".wav");

    return candidate;
}

} // namespace rmx::PadExport
