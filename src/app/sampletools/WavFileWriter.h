#pragma once

#include "app/sampletools/PadExport.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace rmx::PadExport
{
    /** Writes the hit as a stereo 24-bit WAV file without metadata (a 104-byte header:
        RIFF, JUNK, fmt, data). The audio goes into a hidden, exclusively created
        sibling ".<name>.<8 hex>.part" and is put in place by a hard link or a rename
        that fail when the name is taken, else by an exclusive copy: nothing is ever
        replaced. True when the target holds the complete file; otherwise false with one
        sentence in `error`, the target as it was found and no temporary file left.
        `cancelled` (may be empty) is asked before every block of 8192 frames.
        Reentrant; the export thread or the message thread. */
    bool writeWav (const juce::File& target, const Pcm24& pcm, juce::String& error,
                   const std::function<bool()>& cancelled);

    /** The first free "name.wav", "name 2.wav", "name 3.wav" ... in the folder (up to
        " 99999"); the name trimmed and made legal, a blank one "Hit". Only a proposal:
        the writer's exclusive placement is what keeps every other file safe. Any thread. */
    juce::File freeFile (const juce::File& folder, const juce::String& name);

    /** Faults that tests inject into writeWav to reach its failure paths. Production
        code never installs any. */
    struct WriteFaults
    {
        int linkError = 0;             // errno the hard link fails with (0: real call)
        int renameError = 0;           // errno the exclusive rename fails with
        int copyCreateError = 0;       // errno the exclusive creation of the copy fails with
        bool failCopy = false;         // the copy fails as on a full disk
        int failBlock = -1;            // this block of the WAV writer fails as on a full disk
        std::function<void()> beforePlacing;   // runs when the temporary file is complete
    };

    /** Installs faults for every following write (nullptr removes them). Tests only;
        the caller keeps the record alive while writes run. */
    void setWriteFaultsForTesting (const WriteFaults* faults) noexcept;
}
