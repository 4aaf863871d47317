#include "app/library/LibraryMoveJournal.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryLocation.h"
#include "app/library/LibraryPaths.h"
#include "model/XmlText.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

#include <fcntl.h>
#include <unistd.h>

namespace rmx::LibraryLocation
{
namespace
{
    // A journal names a few dozen items; anything far larger is no journal of ours.
    constexpr juce::int64 maxJournalBytes = 1 << 20;

    bool isPlainName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/')
            && ! name.containsChar (0);
    }

    /** True for a root as the writer writes it: absolute, without a "." or ".." component,
        and the same path once made a `juce::File`. JUCE drops "/.." before it expands a
        leading "~", so "/../~x" would otherwise become a relative path and "/../~user/x"
        someone's home: recovery must only ever touch the folders the journal names. */
    bool isWrittenRoot (const juce::String& path)
    {
        if (! path.startsWithChar ('/') || path.containsChar (0))
            return false;

        for (const auto& component : juce::StringArray::fromTokens (path, "/", {}))
            if (component == "." || component == "..")
                return false;

        return juce::File (path).getFullPathName() == path;
    }

    void log (const juce::String& text)
    {
        DiagnosticLog::write ("Library move: " + text);
    }

    bool readJournal (MoveJournal& journal)
    {
        platform::RegularFileInput::OpenResult result {};
        const auto input = platform::RegularFileInput::open (moveJournalFile(), result);

        if (input == nullptr)
        {
            if (result != platform::RegularFileInput::OpenResult::missing)
                log ("the journal of an interrupted move cannot be read: " + moveJournalFile().getFullPathName());
            return false;
        }

        if (input->getTotalLength() > maxJournalBytes || ! parseJournal (input->readEntireStreamAsString(), journal))
        {
            log ("the journal of an interrupted move is damaged and was left as it is: "
                 + moveJournalFile().getFullPathName());
            return false;
        }

        return true;
    }

    // The move reached the new root: what it did not get to after recording it.
    void finish (const MoveJournal& journal)
    {
        juce::Array<juce::File> oldItems, destinations;

        for (const auto& name : journal.items)
        {
            oldItems.add (journal.from.getChildFile (name));
            destinations.add (journal.to.getChildFile (name));
        }

        Outcome out;
        out.copied = journal.copying;

        if (! finishAtNewRoot (journal.from, journal.to, oldItems, destinations, out))
            return;

        for (const auto& line : out.trashErrors)
            log (line);
        for (const auto& line : out.relocateErrors)
            log (line);

        removeMoveJournal();
        log ("an interrupted move to " + journal.to.getFullPathName() + " was finished");
    }

    // The move did not reach the new root: the library goes back to the old one.
    void putBack (const MoveJournal& journal)
    {
        juce::StringArray stranded;

        for (int i = 0; i < journal.items.size(); ++i)
        {
            const auto original = journal.from.getChildFile (journal.items[i]);
            const auto moved = journal.to.getChildFile (journal.items[i]);

            if (journal.copying)
            {
                // The original still stands, so its copies are spare; a named copy
                // without its original is the only one left and stays.
                for (const auto& spare : { journal.to.getChildFile (journal.temporaries[i]), moved })
                {
                    if (! FileSystem::entryExists (spare) || (spare == moved && ! FileSystem::entryExists (original)))
                        continue;

                    if (! removeTemporary (spare))
                        stranded.add ("a copy stays at " + spare.getFullPathName());
                }
            }
            else if (FileSystem::entryExists (moved) && ! FileSystem::entryExists (original)
                     && ! KitLibrary::renamePath (moved, original))
            {
                stranded.add (original.getFullPathName() + " could not be put back and is now at "
                              + moved.getFullPathName());
            }
        }

        FileSystem::syncFolder (journal.from);
        FileSystem::syncFolder (journal.to);

        for (const auto& line : stranded)
            log (line);

        // What would not go back is tried again at the next start.
        if (stranded.isEmpty())
            removeMoveJournal();

        log ("an interrupted move to " + journal.to.getFullPathName() + " was undone; the library stays at "
             + journal.from.getFullPathName());
    }
}

//==============================================================================
juce::String journalText (const MoveJournal& journal)
{
    juce::XmlElement root ("LibraryMove");
    root.setAttribute ("copying", journal.copying ? 1 : 0);
    root.setAttribute ("from", journal.from.getFullPathName());
    root.setAttribute ("to", journal.to.getFullPathName());

    for (int i = 0; i < journal.items.size(); ++i)
    {
        auto* item = root.createNewChildElement ("Item");
        item->setAttribute ("name", journal.items[i]);

        if (journal.copying)
            item->setAttribute ("temporary", journal.temporaries[i]);
    }

    return root.toString();
}

bool parseJournal (const juce::String& text, MoveJournal& journal)
{
    // Refuses a document type and deep nesting before the parser sees them, as for
    // every other file of ours read back.
    const auto xml = parseXmlText (text);

    if (xml == nullptr || ! xml->hasTagName ("LibraryMove"))
        return false;

    MoveJournal read;
    read.copying = xml->getIntAttribute ("copying") != 0;
    const auto from = xml->getStringAttribute ("from");
    const auto to = xml->getStringAttribute ("to");

    if (! isWrittenRoot (from) || ! isWrittenRoot (to))
        return false;

    read.from = juce::File (from);
    read.to = juce::File (to);

    if (LibraryPaths::samePath (read.from, read.to))
        return false;

    for (auto* item : xml->getChildWithTagNameIterator ("Item"))
    {
        const auto name = item->getStringAttribute ("name");
        const auto temporary = read.copying ? item->getStringAttribute ("temporary") : juce::String();

        if (! isPlainName (name) || read.items.contains (name))
            return false;

        if (read.copying && (! isPlainName (temporary) || ! temporary.startsWith (".rmx-tmp-move-")))
            return false;

        read.items.add (name);
        read.temporaries.add (temporary);
    }

    journal = read;
    return true;
}

juce::File moveJournalFile()
{
    return AppPaths::dataDirectory().getChildFile ("LibraryMove.xml");
}

bool writeMoveJournal (const MoveJournal& journal, juce::String& error)
{
    const auto file = moveJournalFile();
    juce::String reason;

    const auto text = journalText (journal);

    // A journal the next start could not read back would leave a move cut off by a
    // kill neither finished nor put back: such a move does not begin.
    if (MoveJournal read; ! parseJournal (text, read) || journalText (read) != text)
    {
        error = "Cannot write " + file.getFullPathName() + ": a path of the move holds characters it cannot record";
        return false;
    }

    if (AppPaths::ensureDirectory (file.getParentDirectory(), reason)
        && FileSystem::replaceFileContents (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason))
        return true;

    error = "Cannot write " + file.getFullPathName() + (reason.isNotEmpty() ? ": " + reason : juce::String());
    return false;
}

void removeMoveJournal()
{
    const auto file = moveJournalFile();

    if (! FileSystem::entryExists (file))
        return;

    ::unlink (file.getFullPathName().toRawUTF8());
    FileSystem::syncFolder (file.getParentDirectory());
}

//==============================================================================
struct MoveLock::Held
{
    explicit Held (int timeoutMs)
        : lock (AppPaths::dataDirectory().getChildFile ("LibraryMove.lock"), timeoutMs)
    {
    }

    AppSettings::FileLock lock;
};

MoveLock::MoveLock (int timeoutMs) : held (std::make_unique<Held> (timeoutMs)) {}
MoveLock::~MoveLock() = default;

bool MoveLock::isHeld() const noexcept
{
    return held->lock.isHeld();
}

//==============================================================================
void recoverInterruptedMove (const std::function<juce::File()>& currentRoot)
{
    if (! FileSystem::entryExists (moveJournalFile()))
        return;

    const MoveLock lock (0);

    if (! lock.isHeld())
        return;

    MoveJournal journal;

    if (! readJournal (journal))
        return;

    if (LibraryPaths::samePath (currentRoot(), journal.to))
        finish (journal);
    else
        putBack (journal);
}

} // namespace rmx::LibraryLocation
