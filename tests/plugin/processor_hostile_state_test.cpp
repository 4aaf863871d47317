// Damaged and hostile host state never crashes or hangs the instance, and a
// restore on a host thread races cleanly with the message thread's edits.

#include "plugin/ProcessorFixture.h"
#include "common/UnwrittenFifo.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace rmx::test
{

namespace
{
    // Appends one byte per int, the first in memory, which is the low byte on a little-endian
    // machine; 'V' thus becomes a single byte.
    juce::MemoryBlock raw (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock b;
        for (int v : bytes)
            b.append (&v, 1);
        return b;
    }

    // Overwrites bytes 4 to 7, the length field behind the four magic bytes. The block comes in by
    // value, so the caller's copy stays whole, and it must hold at least 8 bytes.
    juce::MemoryBlock withLength (juce::MemoryBlock block, juce::int32 length)
    {
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    }
}

TEST_F (ProcessorTest, DamagedBlocksChangeNothing)
{
    auto p = makeProcessor();
    p->kitModel.name = "Keep";
    p->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    setParam (*p, HostParam::comp_ratio, 7.0f);
    const auto before = textOf (save (*p));

    // The kit in this block is called "Other", so a damaged copy taken by mistake shows up as a
    // changed name.
    const auto good = stateBlock ("<RuskarMaxState><RuskarMaxKit name=\"Other\"/></RuskarMaxState>");
    auto otherMagic = good;
    static_cast<char*> (otherMagic.getData())[3] = '?';
    auto truncated = good;
    // The length field still gives the full size, but a length past the end is tolerated, as the
    // last check of this test shows; the block is refused because its XML breaks off.
    truncated.setSize (good.getSize() / 2);
    auto zeroText = good;
    static_cast<char*> (zeroText.getData())[8] = 0;

    // "8 bytes" is a header alone that claims one byte of text. "nested deep" opens 100000
    // elements inside one another. In "entity bomb" each level multiplies by ten: a is 10
    // characters, b 100, c 1000 and d 10000, so the name would expand to 60000.
    const std::pair<const char*, juce::MemoryBlock> blocks[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", raw ({ 'V', 'C', '2', '!', 1, 0, 0, 0 }) },
        { "other magic", otherMagic },
        { "length 0", withLength (good, 0) },
        { "negative length", withLength (good, -5) },
        { "truncated", truncated },
        { "text starts with zero", zeroText },
        { "not XML", stateBlock ("RuskarMaxState") },
        { "unclosed", stateBlock ("<RuskarMaxState><RuskarMaxKit name=\"Other\">") },
        { "other root", stateBlock ("<RuskarMaxKit name=\"Other\"/>") },
        { "nested deep", stateBlock ("<RuskarMaxState>" + juce::String::repeatedString ("<a>", 100000)
                                     + juce::String::repeatedString ("</a>", 100000) + "</RuskarMaxState>") },
        { "entity bomb", stateBlock ("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                     "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                                     "<RuskarMaxState><RuskarMaxKit name=\"&d;&d;&d;&d;&d;&d;\"/></RuskarMaxState>") },
        { "unterminated attribute", stateBlock ("<RuskarMaxState><RuskarMaxKit name=\"") },
    };

    for (const auto& [name, block] : blocks)
    {
        SCOPED_TRACE (name);
        restore (*p, block);
        EXPECT_FALSE (p->hasPendingHostState());
        EXPECT_EQ (p->kitModel.name, "Keep");
        // Comparing the whole saved document also catches a restore that changed part of the state
        // before it gave up.
        EXPECT_EQ (textOf (save (*p)), before);
    }

    // A length beyond the block reads only what is there; a whole document still counts.
    restore (*p, withLength (good, 1 << 30));
    EXPECT_EQ (p->kitModel.name, "Other");
}

TEST_F (ProcessorTest, InvalidUtf8AndHugeValuesAreSurvived)
{
    auto p = makeProcessor();

    juce::MemoryBlock bad = stateBlock ("<RuskarMaxState libraryBank=\"xx\"><RuskarMaxKit name=\"xx\"/></RuskarMaxState>");
    auto* bytes = static_cast<unsigned char*> (bad.getData());
    // Starts behind the 8 header bytes and leaves the last byte alone. The x in the tag names is
    // replaced too, so the test demands only that the restore ends with nothing pending.
    for (size_t i = 8; i + 1 < bad.getSize(); ++i)
        if (bytes[i] == 'x')
            bytes[i] = (i % 2) ? 0xC3 : 0xFF;   // a cut sequence and a byte that is never UTF-8
    restore (*p, bad);
    EXPECT_FALSE (p->hasPendingHostState());

    // 4 << 20 gives 4194304 digits for each value, far beyond the range of a float or a double.
    const auto huge = juce::String::repeatedString ("9", 4 << 20);
    restore (*p, stateBlock ("<RuskarMaxState quality=\"" + huge + "\" renderStudio=\"" + huge + "\" kitFile=\"/" + huge
                             + "\" libraryBank=\"" + huge + "\"><RuskarMaxKit name=\"" + huge + "\"/>"
                             "<UiState pad=\"" + huge + "\" scale=\"" + huge + "\"/><Params master_volume=\"" + huge
                             + "\" macro_1=\"-" + huge + "\"/></RuskarMaxState>"));
    EXPECT_EQ (p->qualityLevel.load(), (int) QualityLevel::Standard);
    EXPECT_TRUE (p->renderInStudio.load());
    EXPECT_EQ (p->kitModel.libraryBank.length(), 200);
    // An integer setting clamps at the end of its range, while a float that overflows is dropped
    // or, for a host parameter, replaced by the default.
    EXPECT_EQ ((int) p->uiState.getProperty ("pad"), 127);
    EXPECT_FALSE (p->uiState.hasProperty ("scale"));   // beyond the float range: dropped
    EXPECT_FLOAT_EQ (param (*p, HostParam::master_volume), hostParamInfo (HostParam::master_volume).defaultValue);
    EXPECT_FLOAT_EQ (param (*p, HostParam::macro_1), hostParamInfo (HostParam::macro_1).defaultValue);
    // The long texts may be written out again, but the block has to stay within 64 << 20 =
    // 67108864 bytes.
    EXPECT_LE (save (*p).getSize(), (size_t) 64 << 20);
}

TEST_F (ProcessorTest, HostileSamplePathsBecomeMissingOrUnreadableLayers)
{
    auto p = makeProcessor();
    const auto dir = tmp ("hostile");
    dir.createDirectory();

    const auto fifo = dir.getChildFile ("fifo.wav");
    // Opening a pipe for reading normally blocks until something opens it for writing, so a loader
    // that opened this path like a plain file could hang the restore.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));
    const auto folder = dir.getChildFile ("folder.wav");
    folder.createDirectory();
    const auto empty = dir.getChildFile ("empty.wav");
    empty.create();
    const auto notAudio = dir.getChildFile ("text.wav");
    notAudio.replaceWithText ("RIFF but not really");
    const auto good = writeWav (dir.getChildFile ("good.wav"));

    // The good file has to stay last, since the checks below recognise it by its index. The eleven
    // paths go to pads 36 to 46, one each.
    const juce::String paths[] = {
        fifo.getFullPathName(), "/dev/zero", "/dev/urandom", "/dev/null", folder.getFullPathName(),
        empty.getFullPathName(), notAudio.getFullPathName(), "/proc/self/mem", "/nowhere/at/all.wav",
        "~/../../../../etc/passwd", good.getFullPathName(),
    };

    juce::String pads;
    int note = 36;
    for (const auto& path : paths)
    {
        juce::XmlElement pad ("Pad");
        pad.setAttribute ("note", note++);
        auto* layer = pad.createNewChildElement ("Layer");
        layer->setAttribute ("index", 0);
        layer->createNewChildElement ("File")->setAttribute ("path", path);
        pads << pad.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    restore (*p, stateBlock ("<RuskarMaxState><RuskarMaxKit formatVersion=\"1\">" + pads + "</RuskarMaxKit></RuskarMaxState>"));
    // The limit covers all eleven layers together; reading /dev/zero or /dev/urandom to its end
    // would never finish.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 30000.0);

    const int numPaths = (int) std::size (paths);
    for (int i = 0; i < numPaths; ++i)
    {
        SCOPED_TRACE (paths[i]);
        // Read without a timer tick: a restore on the message thread has its samples loaded when
        // it returns.
        const auto& layer = p->kitModel.layers[36 + i][0];
        const bool isGood = i == numPaths - 1;
        EXPECT_EQ (layer.sample != nullptr, isGood);
        // What is not found as a file is missing (Find Missing Samples looks for it); what
        // is there but does not read as audio (a pipe, a device, an empty or text file) is
        // unreadable, and nobody searches for it.
        const bool notFound = paths[i] == folder.getFullPathName() || paths[i] == "/nowhere/at/all.wav";
        EXPECT_EQ (layer.missing, notFound);
        EXPECT_EQ (layer.unreadable, ! isGood && ! notFound);
        // The path is kept even when nothing was loaded, so the layer still knows which file it
        // wants.
        EXPECT_TRUE (layer.file.hasPath());
    }
}

// Run under the thread sanitizer too: a host thread restores and saves while the
// message thread edits the kit, ticks the timer and saves.
TEST_F (ProcessorTest, RestoresOnHostThreadsRaceCleanlyWithMessageThreadEdits)
{
    auto p = makeProcessor();
    const auto sampleFile = writeWav (tmp ("race.wav"), 2400);
    p->prepareToPlay (48000.0, 128);

    juce::MemoryBlock blocks[2];
    for (int i = 0; i < 2; ++i)
    {
        auto source = makeProcessor();
        juce::String error;
        // Kit 0 has the sample on pad 38 and tune 0, kit 1 has it on pad 39 and tune 1, so
        // alternating restores keep moving the sample between two pads.
        source->kitModel.setLayerSample (38 + i, 0, source->samplePool.loadSync (sampleFile, error));
        source->kitModel.name = "Kit " + juce::String (i);
        source->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
        source->kitState.setPadValue (36, PadParam::tune, (float) i);
        blocks[i] = save (*source);
    }

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 40; ++i)
        {
            restore (*p, blocks[i % 2]);
            juce::MemoryBlock out;
            p->getStateInformation (out);
            // The header's 8 bytes and the closing zero make 9, so more than 9 means that there is
            // text.
            EXPECT_GT (out.getSize(), 9u);
        }
        done = true;
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (! done)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 0);
            p->processBlock (buffer, midi);
        }
    });

    int edits = 0;
    while (! done)
    {
        p->kitState.setPadValue (38, PadParam::volume, (float) (edits % 10) - 5.0f);
        auto meta = p->kitModel.pads[38];
        meta.name = "Edit " + juce::String (edits);
        p->kitModel.setPad (38, meta);
        // Restores from the host thread reach the kit model here, on the message thread.
        p->timerCallback();
        save (*p);
        ++edits;
    }

    host.join();
    audio.join();
    // The last restore may still be waiting when the loop ends, so one more tick applies it, after
    // both threads are joined.
    p->timerCallback();
    EXPECT_FALSE (p->hasPendingHostState());
    // The last round has i = 39 and 39 % 2 = 1, so the second block wins over the edits.
    EXPECT_EQ (p->kitModel.name, "Kit 1");
    EXPECT_EQ (p->kitState.getPadValue (36, PadParam::tune), 1.0f);
}

} // namespace rmx::test
