#include "app/library/KitLibrary.h"

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "platform/FileStatus.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace rmx
{
namespace
{
    bool failsHere (KitLibrary::WriteStep step)
    {
        const auto& hook = KitLibrary::writeFaultHook();
        return hook != nullptr && hook (step);
    }

    bool isAbsolutePath (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    // The opening bytes of the sample formats the engine reads.
    bool looksLikeAudio (const juce::File& file)
    {
        auto result = platform::RegularFileInput::OpenResult::ok;
        auto in = platform::RegularFileInput::open (file, result);
        unsigned char h[12] = {};

        if (in == nullptr || in->read (h, (int) sizeof (h)) != (int) sizeof (h))
            return false;

        const auto is = [&h] (int at, const char* text) { return std::memcmp (h + at, text, std::strlen (text)) == 0; };

        return ((is (0, "RIFF") || is (0, "RIFX") || is (0, "RF64")) && is (8, "WAVE"))
            || (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
            || is (0, "fLaC") || is (0, "OggS") || is (0, "caff") || is (4, "ftyp")
            || is (0, "ID3") || (h[0] == 0xff && (h[1] & 0xe0) == 0xe0);
    }
}

// Only sample files the kit could play are copied: a kit from elsewhere must not carry
// any other file of the user's along, whatever its name.
bool KitLibrary::isSampleFile (const juce::File& file)
{
    static const juce::StringArray extensions { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac",
                                                ".ogg", ".oga", ".mp3", ".m4a", ".caf" };

    return extensions.contains (file.getFileExtension(), true)
        && platform::FileStatus::of (file).isRegular()
        && looksLikeAudio (file);
}

bool KitLibrary::copyFileNoReplace (const juce::File& source, const juce::File& destination)
{
    auto result = platform::RegularFileInput::OpenResult::ok;
    auto in = platform::RegularFileInput::open (source, result);

    if (in == nullptr)
        return false;

    const auto path = destination.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    juce::HeapBlock<char> buffer (1 << 20);
    bool ok = true;

    for (;;)
    {
        const int got = in->read (buffer.get(), 1 << 20);

        if (got < 0)
            ok = false;

        if (got <= 0)
            break;

        for (int done = 0; ok && done < got;)
        {
            const auto written = ::write (fd, buffer.get() + done, (size_t) (got - done));

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                ok = false;
            else
                done += (int) written;
        }

        if (! ok)
            break;
    }

    ok = (::close (fd) == 0) && ok;

    if (! ok)
        ::unlink (path.toRawUTF8());

    return ok;
}

namespace
{
    // An item of the replace list, put aside under a hidden folder of its own until the
    // new kit is in place, so that it keeps its name when it reaches the Trash.
    struct AsideItem
    {
        juce::File original, holder, moved;
    };

    bool putAside (const juce::File& item, AsideItem& aside)
    {
        aside.original = item;
        aside.holder = KitLibrary::tempSibling (item.getParentDirectory(), item.getFileName(), {});
        aside.moved = aside.holder.getChildFile (item.getFileName());

        if (! aside.holder.createDirectory())
            return false;

        juce::String reason;

        if (FileSystem::renameNoReplace (item, aside.moved, reason))
            return true;

        aside.holder.deleteFile();   // still empty: our own temporary
        return false;
    }

    void putBack (const AsideItem& aside)
    {
        juce::String reason;

        if (FileSystem::renameNoReplace (aside.moved, aside.original, reason))
            aside.holder.deleteFile();
    }

    juce::String alreadyExists (const juce::String& name)
    {
        return "A kit named \"" + name + "\" already exists in this bank";
    }
}

std::function<bool (KitLibrary::WriteStep)>& KitLibrary::writeFaultHook()
{
    static std::function<bool (WriteStep)> hook;
    return hook;
}

juce::File KitLibrary::tempSibling (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    thread_local juce::Random random = []
    {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();

    for (;;)
    {
        const auto candidate = folder.getChildFile (".rmx-tmp-" + juce::File::createLegalFileName (name) + "-"
                                                    + juce::String::toHexString (random.nextInt64()) + extension);

        if (! FileSystem::entryExists (candidate))
            return candidate;
    }
}

juce::String KitLibrary::uniqueFileName (const juce::String& fileName, std::set<juce::String>& taken)
{
    const juce::File asFile ("/" + fileName);
    const auto base = asFile.getFileNameWithoutExtension();
    const auto extension = asFile.getFileExtension();

    for (int n = 1;; ++n)
    {
        const auto candidate = n == 1 ? fileName : base + " " + juce::String (n) + extension;

        if (taken.insert (candidate.toLowerCase()).second)
            return candidate;
    }
}

bool KitLibrary::copyTree (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel)
{
    juce::String reason;

    if (! FileSystem::createDirectories (target, reason))
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories))
    {
        if (cancel != nullptr && cancel->load())
            return false;

        const auto item = entry.getFile();
        const auto destination = target.getChildFile (item.getFileName());

        if (entry.isDirectory())
        {
            if (FileSystem::isSymbolicLink (item))
                continue;

            if (! copyTree (item, destination, cancel))
                return false;
        }
        else if (! copyFileNoReplace (item, destination))
        {
            return false;
        }
    }

    return true;
}

KitLibrary::WritePlan KitLibrary::planWrite (juce::XmlElement& document, const juce::File& bankFolder,
                                             const juce::String& name, bool asFolder)
{
    WritePlan plan;
    plan.name = name;
    plan.bankDir = bankFolder;
    plan.asFolder = asFolder;
    plan.kitFile = kitFileFor (bankFolder, name, asFolder);
    plan.target = asFolder ? plan.kitFile.getParentDirectory() : plan.kitFile;

    document.setAttribute ("name", name);

    std::map<juce::String, juce::File> planned;
    std::set<juce::String> taken;

    for (auto* element : KitFile::fileElements (document))
    {
        ++plan.references;
        const auto path = element->getStringAttribute ("path");

        if (! isAbsolutePath (path) || ! isSampleFile (juce::File (path)))
        {
            ++plan.missing;
            continue;
        }

        if (! asFolder)
            continue;

        const juce::File sample (path);
        const auto key = sample.getFullPathName();
        auto found = planned.find (key);

        if (found == planned.end())
        {
            const auto destination = plan.target.getChildFile ("Samples")
                                         .getChildFile (uniqueFileName (sample.getFileName(), taken));
            plan.copies.emplace_back (sample, destination);
            plan.bytes += platform::FileStatus::of (sample).size;
            found = planned.emplace (key, destination).first;
        }

        element->setAttribute ("path", found->second.getFullPathName());
        element->setAttribute ("relative", "Samples/" + found->second.getFileName());
    }

    return plan;
}

bool KitLibrary::writeKit (const WritePlan& plan, const juce::XmlElement& document, juce::String& error,
                           const std::atomic<bool>* cancel, std::atomic<int>* progress)
{
    if (! AppPaths::ensureDirectory (plan.bankDir, error))
        return false;

    if (plan.asFolder)
    {
        const auto refusal = checkSpace (plan.bankDir, plan.bytes);

        if (refusal.isNotEmpty())
        {
            error = refusal;
            return false;
        }
    }

    const auto temp = tempSibling (plan.bankDir, plan.name, plan.asFolder ? juce::String() : juce::String (".rmkit"));
    std::vector<AsideItem> aside;

    const auto fail = [&] (const juce::String& sentence)
    {
        for (auto it = aside.rbegin(); it != aside.rend(); ++it)
            putBack (*it);

        if (FileSystem::entryExists (temp))
            temp.isDirectory() ? temp.deleteRecursively (false) : temp.deleteFile();

        if (error.isEmpty())
            error = sentence;

        return false;
    };

    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };

    if (plan.asFolder)
    {
        const auto samples = temp.getChildFile ("Samples");
        juce::String why;

        if (failsHere (WriteStep::samplesFolder))
            return fail ("Cannot create folder " + samples.getFullPathName());

        if (! AppPaths::ensureDirectory (samples, why))
            return fail (why);

        for (const auto& [source, destination] : plan.copies)
        {
            if (cancelled())
                return fail ("Cancelled");

            if (failsHere (WriteStep::copySample) || ! copyFileNoReplace (source, samples.getChildFile (destination.getFileName())))
                return fail ("Cannot copy " + source.getFullPathName());

            if (progress != nullptr)
                ++*progress;
        }
    }

    const auto written = plan.asFolder ? temp.getChildFile (plan.kitFile.getFileName()) : temp;

    if (failsHere (WriteStep::writeKitFile) || ! document.writeTo (written))
        return fail ("Cannot write " + plan.kitFile.getFullPathName());

    if (cancelled())
        return fail ("Cancelled");

    for (const auto& item : plan.replace)
    {
        if (! FileSystem::entryExists (item))
            continue;

        AsideItem a;

        if (! putAside (item, a))
            return fail ("Cannot move to the Trash (nothing deleted): " + item.getFullPathName());

        aside.push_back (a);
    }

    if (FileSystem::entryExists (plan.target) || failsHere (WriteStep::finalRename) || ! renamePath (temp, plan.target))
        return fail (alreadyExists (plan.name));

    // The new kit is in place; what it replaces goes to the Trash. Should the Trash refuse,
    // the new kit steps back and the old items return, so nothing is lost.
    while (! aside.empty())
    {
        const auto& a = aside.front();
        juce::String why;

        if (failsHere (WriteStep::trashReplaced) || ! moveToTrash (a.moved, a.original, why))
        {
            juce::String reason;
            FileSystem::renameNoReplace (plan.target, temp, reason);

            if (why.isEmpty())
                why = "Cannot move to the Trash (nothing deleted): " + a.original.getFullPathName();

            return fail (why);
        }

        a.holder.deleteFile();
        aside.erase (aside.begin());
    }

    return true;
}

bool KitLibrary::relocateKitFile (const juce::File& kitFile, const juce::File& oldBase, const juce::File& newBase,
                                  const juce::String& newName, juce::String& error)
{
    return relocateKitFile (kitFile, oldBase, newBase, newName, kitFile.getParentDirectory(), error);
}

bool KitLibrary::relocateKitFile (const juce::File& kitFile, const juce::File& oldBase, const juce::File& newBase,
                                  const juce::String& newName, const juce::File& finalFolder, juce::String& error)
{
    auto document = KitFile::read (kitFile, error);

    if (document == nullptr)
        return false;

    const auto& kitFolder = finalFolder;
    const bool haveOldBase = oldBase.getFullPathName().isNotEmpty();

    for (auto* element : KitFile::fileElements (*document))
    {
        const auto path = element->getStringAttribute ("path");

        if (! isAbsolutePath (path))
            continue;

        juce::File sample (path);

        if (haveOldBase && sample.isAChildOf (oldBase))
        {
            sample = newBase.getChildFile (sample.getRelativePathFrom (oldBase).replaceCharacter ('\\', '/'));
            element->setAttribute ("path", sample.getFullPathName());
        }

        element->setAttribute ("relative", sample.getRelativePathFrom (kitFolder).replaceCharacter ('\\', '/'));
    }

    if (newName.isNotEmpty())
        document->setAttribute ("name", newName);

    return KitFile::write (*document, kitFile, error);
}

} // namespace rmx
