// The host state: the block written, the snapshot, save and restore round trips,
// restores on a host thread and the "UiState" sanitiser.

#include "plugin/ProcessorFixture.h"

#include "model/KitComparison.h"
#include "model/NumberText.h"

#include <algorithm>
#include <iostream>
#include <thread>

namespace rmx::test
{

namespace
{
    // Writes a space between the header and the root, as a saved block does, and puts attributes
    // and children in unescaped, so callers pass finished XML.
    juce::String stateText (const juce::String& rootAttributes, const juce::String& children)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RuskarMaxState " + rootAttributes + ">" + children
               + "</RuskarMaxState>";
    }

    // The path goes in as it is, so it must not contain characters that XML reserves. Pad 40 gets
    // no volume here, which is why a restore leaves it at its default.
    juce::String kitWithSample (const juce::String& path)
    {
        return "<RuskarMaxKit formatVersion=\"1\" name=\"Loaded\"><Pad note=\"40\" name=\"Snare\" source=\"0\">"
               "<Layer index=\"0\"><File path=\"" + path + "\"/></Layer></Pad></RuskarMaxKit>";
    }
}

// A block is 4 magic bytes, a 4 byte little-endian length, the text and a zero byte. That makes 9
// bytes around the text: a block of 1009 bytes stores the length 1000.
TEST_F (ProcessorTest, SavedBlockIsTheToolkitXmlLayoutWithTheStateDocument)
{
    auto p = makeProcessor();
    const auto block = save (*p);
    ASSERT_GT (block.getSize(), 9u);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = textOf (block);
    // The text read back fills the whole stored length, so nothing is hidden behind an early zero
    // byte.
    EXPECT_EQ ((size_t) text.getNumBytesAsUTF8(), block.getSize() - 9);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RuskarMaxState version=\"0.2.1\" "
                                  "quality=\"Studio\" renderStudio=\"1\"><RuskarMaxKit ")) << text;

    auto doc = documentOf (block);
    ASSERT_NE (doc, nullptr);
    ASSERT_EQ (doc->getNumChildElements(), 3);
    EXPECT_EQ (doc->getChildElement (0)->getTagName(), "RuskarMaxKit");
    EXPECT_EQ (doc->getChildElement (1)->getTagName(), "UiState");
    EXPECT_EQ (doc->getChildElement (2)->getTagName(), "Params");
    EXPECT_FALSE (doc->hasAttribute ("kitFile"));
    EXPECT_FALSE (doc->hasAttribute ("libraryKit"));
    EXPECT_FALSE (doc->hasAttribute ("libraryBank"));

    const auto* params = doc->getChildElement (2);
    // One attribute per host parameter, in table order, defaults included: a value is not left out
    // because nobody changed it.
    ASSERT_EQ (params->getNumAttributes(), numHostParams);
    for (int i = 0; i < numHostParams; ++i)
    {
        EXPECT_EQ (params->getAttributeName (i), juce::String (hostParamInfo (i).id));
        EXPECT_EQ (params->getAttributeValue (i), floatToExactString (param (*p, i)));
    }

    // A kit with a file names it; the bank comes when it has one.
    p->kitModel.kitFile = juce::File ("/kits/Bank A/My Kit.rmkit");
    p->kitModel.libraryBank = "Bank A";
    p->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    doc = documentOf (save (*p));
    EXPECT_EQ (doc->getStringAttribute ("kitFile"), "/kits/Bank A/My Kit.rmkit");
    EXPECT_EQ (doc->getStringAttribute ("libraryBank"), "Bank A");
    // The library name is the kit file's name without its extension, so "My Kit.rmkit" gives "My
    // Kit".
    EXPECT_EQ (doc->getStringAttribute ("libraryKit"), "My Kit");
    // version, quality and renderStudio take places 0 to 2, so the optional attributes begin at 3.
    EXPECT_EQ (doc->getAttributeName (3), "kitFile");
    EXPECT_EQ (doc->getAttributeName (5), "libraryKit");
}

TEST_F (ProcessorTest, SaveRestoreSaveGivesTheSameDocument)
{
    const auto sampleFile = writeWav (tmp ("samples/clap.wav"));

    // Lives outside the inner scope, so the first processor is gone before the second one restores
    // and has to load the sample from its path.
    juce::MemoryBlock first;
    {
        auto a = makeProcessor();
        juce::String error;
        auto sample = a->samplePool.loadSync (sampleFile, error);
        ASSERT_NE (sample, nullptr) << error;

        a->kitState.setPadValue (39, PadParam::volume, -4.5f);
        a->kitState.setPadValue (39, PadParam::source, 2.0f);
        a->kitState.setLayerValue (39, 0, LayerParam::tune, 3.0f);
        a->kitModel.setLayerSample (39, 0, sample);
        a->kitModel.name = "Round Trip";
        a->kitModel.kitFile = tmp ("Bank/Round Trip.rmkit");
        a->kitModel.libraryBank = "Bank";
        a->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
        MacroTarget t;
        t.pad = 39;
        t.param = PadParam::cutoff;
        t.min = 0.2f;
        t.max = 0.8f;
        a->kitModel.addMacroTarget (2, t);
        // In the order the restore keeps them.
        a->uiState.setProperty ("scale", 1.25, nullptr);
        a->uiState.setProperty ("view", "pro", nullptr);
        a->uiState.setProperty ("pad", 39, nullptr);
        a->applyQuality (QualityLevel::Eco);
        a->renderInStudio = false;
        // Storing into renderInStudio notifies nobody, so the change count is raised by hand, as
        // an edit of the model would raise it.
        ++a->kitModelChanges;
        setParam (*a, HostParam::rev_decay, 3.3f);
        setParam (*a, HostParam::macro_4, 0.4f);
        setParam (*a, HostParam::dly_mode, 1.0f);
        first = save (*a);
    }

    auto b = makeProcessor();
    restore (*b, first);
    EXPECT_FALSE (b->hasPendingHostState());     // applied at once on the message thread
    EXPECT_EQ (b->kitModel.name, "Round Trip");
    EXPECT_EQ (b->kitModel.layers[39][0].sample->path, sampleFile.getFullPathName());
    EXPECT_EQ (b->qualityLevel.load(), (int) QualityLevel::Eco);
    // Eco works without latency, and the restore has to report that along with the level.
    EXPECT_EQ (b->getLatencySamples(), 0);
    EXPECT_FALSE (b->renderInStudio.load());
    EXPECT_EQ (b->uiState.getProperty ("view").toString(), "pro");
    EXPECT_NEAR (param (*b, HostParam::rev_decay), 3.3f, 1.0e-5f);

    const auto second = save (*b);
    EXPECT_EQ (textOf (second), textOf (first));
    // Compares the raw bytes, header and closing zero included, and not just the text.
    EXPECT_TRUE (second == first);
}

TEST_F (ProcessorTest, SnapshotLagsOnHostThreadsButNotOnTheMessageThread)
{
    // Static, so that the lambda below can read it without a capture. The test moves this clock
    // itself and needs no real waiting.
    static double clockMs = 1000.0;
    auto p = makeProcessor();
    p->stateClockMs = [] { return clockMs; };
    // Forces a build at 1000 ms; the 100 ms spacing is counted from here.
    p->refreshStateCache (true);

    // Joins at once, so this shows what a host thread is given and does not race with the test.
    auto saveOnHostThread = [&p]
    {
        juce::MemoryBlock block;
        std::thread t ([&] { p->getStateInformation (block); });
        t.join();
        return documentOf (block);
    };

    // Automation alone rebuilds nothing; the saved block still carries the values of
    // the moment in "Params" and in the kit's effect values.
    const auto before = saveOnHostThread();
    // Kept to compare identity: if the address is unchanged after the tick, no new snapshot was
    // put in its place.
    const auto* snapshot = p->stateCache.get();
    setParam (*p, HostParam::master_volume, -12.0f);
    const auto automated = saveOnHostThread();
    p->timerCallback();
    EXPECT_EQ (p->stateCache.get(), snapshot);
    EXPECT_FALSE (before->getChildElement (2)->isEquivalentTo (automated->getChildElement (2), false));
    const auto now = floatToExactString (param (*p, HostParam::master_volume));
    EXPECT_EQ (automated->getChildElement (2)->getStringAttribute ("master_volume"), now);
    EXPECT_EQ (automated->getChildElement (0)->getChildByName ("Fx")->getStringAttribute ("master_volume"), now);
    // Fx is where the new volume shows up in the kit, so it is taken out before the rest is
    // compared. The comparison holds only if the first save, made before the volume was changed,
    // had no Fx element.
    automated->getChildElement (0)->removeChildElement (automated->getChildElement (0)->getChildByName ("Fx"), true);
    EXPECT_TRUE (before->getChildElement (0)->isEquivalentTo (automated->getChildElement (0), false));

    // A kit change within 100 ms of the last build is not yet in a host thread's save...
    p->kitModel.name = "Renamed";
    p->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    // Without force a build happens only when it is due; the clock still stands at 1000 ms, so 0
    // ms have passed and the old snapshot stays.
    p->refreshStateCache (false);
    EXPECT_EQ (saveOnHostThread()->getChildElement (0)->getStringAttribute ("name"), "Init Kit");

    // ...but it is in a save on the message thread, and in the next tick after 100 ms.
    EXPECT_EQ (documentOf (save (*p))->getChildElement (0)->getStringAttribute ("name"), "Renamed");
    p->kitModel.name = "Again";
    p->kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    // The clock goes from 1000 to 1120 ms. The last build was at 1000, so 120 ms have passed and
    // the tick may build again.
    clockMs += 120.0;
    p->timerCallback();
    EXPECT_EQ (saveOnHostThread()->getChildElement (0)->getStringAttribute ("name"), "Again");
}

TEST_F (ProcessorTest, RestoreOnAHostThreadWaitsForTheMessageThread)
{
    const auto sampleFile = writeWav (tmp ("s.wav"));
    const auto text = stateText ("quality=\"Standard\" renderStudio=\"0\"",
                                 kitWithSample (sampleFile.getFullPathName())
                                     + "<UiState pad=\"40\"/><Params master_volume=\"-7\"/>");

    auto p = makeProcessor();
    juce::MemoryBlock saved;
    std::thread host ([&]
    {
        // Both calls run on the host thread, so the save must already give the restored state
        // although the kit model has not taken it yet.
        restore (*p, stateBlock (text));
        p->getStateInformation (saved);
    });
    host.join();

    // Already playing and saved as restored; the live model still shows the old kit.
    EXPECT_TRUE (p->hasPendingHostState());
    EXPECT_EQ (p->kitModel.name, "Init Kit");
    // The pad numbers are replaced on the host thread already (the initial kit has 1 here), while
    // the kit model waits.
    EXPECT_EQ (p->kitState.getPadValue (36, PadParam::source), 0.0f);
    EXPECT_NE (p->mirror.samples[40][0], nullptr);
    EXPECT_EQ (p->getLatencySamples(), 0);
    auto doc = documentOf (saved);
    EXPECT_EQ (doc->getChildElement (0)->getStringAttribute ("name"), "Loaded");
    EXPECT_EQ (doc->getChildElement (1)->getStringAttribute ("pad"), "40");
    EXPECT_NEAR (doc->getChildElement (2)->getDoubleAttribute ("master_volume"), -7.0, 1.0e-5);

    // Edits meanwhile are not pushed and are replaced by the restored numbers.
    p->kitState.setPadValue (40, PadParam::volume, -20.0f);
    p->kitModel.clearLayer (36, 0);

    p->timerCallback();
    EXPECT_FALSE (p->hasPendingHostState());
    EXPECT_EQ (p->kitModel.name, "Loaded");
    // The model takes the very sample object the engine was already given, and not a second copy
    // loaded from the file.
    EXPECT_EQ (p->kitModel.layers[40][0].sample.get(), p->mirror.samples[40][0]);
    // The restored kit gives pad 40 no volume, so the default replaces the -20 set meanwhile.
    EXPECT_EQ (p->kitState.getPadValue (40, PadParam::volume), padParamInfo (PadParam::volume).defaultValue);
    EXPECT_EQ ((int) p->uiState.getProperty ("pad"), 40);
    EXPECT_NEAR (param (*p, HostParam::master_volume), -7.0f, 1.0e-6f);

    // The state is the same whether it is read from the snapshot or the live kit.
    EXPECT_EQ (textOf (save (*p)), textOf (saved));
}

TEST_F (ProcessorTest, AnAsyncUpdateAppliesAHostThreadRestore)
{
    auto p = makeProcessor();
    std::thread host ([&] { restore (*p, stateBlock (stateText ("", "<RuskarMaxKit name=\"Async\"/>"))); });
    host.join();
    ASSERT_TRUE (p->hasPendingHostState());
    // The test calls no tick itself; running the message loop for 50 ms gives the posted update
    // its chance to apply the restore.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (p->hasPendingHostState());
    EXPECT_EQ (p->kitModel.name, "Async");
}

TEST_F (ProcessorTest, RestoreReadsValuesLeniently)
{
    auto p = makeProcessor();

    // Without kit and "Params", every host value is its default and the kit is empty.
    setParam (*p, HostParam::comp_ratio, 9.0f);
    // The level is recognised in lower case and with a trailing space.
    restore (*p, stateBlock (stateText ("quality=\"studio \"", "")));
    EXPECT_FLOAT_EQ (param (*p, HostParam::comp_ratio), hostParamInfo (HostParam::comp_ratio).defaultValue);
    EXPECT_EQ (p->qualityLevel.load(), (int) QualityLevel::Studio);
    EXPECT_TRUE (p->kitModel.name.isEmpty());
    EXPECT_EQ (p->kitModel.getNumUsedLayers (36), 0);
    EXPECT_EQ (p->kitState.getPadValue (36, PadParam::source), 0.0f);

    // The kit's "Fx" values, then "Params": text that is no number keeps the kit's value,
    // an overflowing number becomes the default.
    restore (*p, stateBlock (stateText ("kitFile=\"relative/kit.rmkit\" libraryBank=\"" + juce::String::repeatedString ("b", 250) + "\"",
                                        "<RuskarMaxKit name=\"Fx\"><Fx comp_ratio=\"6\" rev_decay=\"2.5\"/></RuskarMaxKit>"
                                        "<Params comp_ratio=\"abc\" rev_decay=\"1e999\" dly_division=\"4.6\" macro_2=\"0.25\" "
                                        "MACRO_3=\"0.5\"/>")));
    EXPECT_FLOAT_EQ (param (*p, HostParam::comp_ratio), 6.0f);
    // The default wins over the 2.5 from Fx: an overflowing number counts as given, while "abc"
    // above does not and leaves the 6 in place.
    EXPECT_FLOAT_EQ (param (*p, HostParam::rev_decay), hostParamInfo (HostParam::rev_decay).defaultValue);
    // The value is rounded to a whole step, so 4.6 becomes 5.
    EXPECT_FLOAT_EQ (param (*p, HostParam::dly_division), 5.0f);
    EXPECT_FLOAT_EQ (param (*p, HostParam::macro_2), 0.25f);
    // Parameter names are matched by exact case, unlike the tags of the root and the kit below.
    EXPECT_FLOAT_EQ (param (*p, HostParam::macro_3), hostParamInfo (HostParam::macro_3).defaultValue);
    EXPECT_EQ (p->kitModel.kitFile, juce::File());                  // relative: ignored
    EXPECT_EQ (p->kitModel.libraryBank.length(), 200);
    EXPECT_EQ (p->qualityLevel.load(), (int) QualityLevel::Standard); // absent: Standard
    // Without the renderStudio attribute the flag is off, although a new processor saves it as 1.
    EXPECT_FALSE (p->renderInStudio.load());

    // Other letter case of the root and the kit is accepted.
    restore (*p, stateBlock ("<ruskarmaxstate quality=\"Eco\"><ruskarmaxkit name=\"Lower\"/></ruskarmaxstate>"));
    EXPECT_EQ (p->kitModel.name, "Lower");
    EXPECT_EQ (p->qualityLevel.load(), (int) QualityLevel::Eco);
}

// A restored kit is compared with its kit file within a millionth of each row's travel:
// a mixer or effect value comes back from its host parameter (a normalised float) a float
// step or two off, and that must not read as a change, also after a second round trip.
TEST_F (ProcessorTest, MixerAndEffectValuesComeBackFromTheirParametersWithinTheKitTolerance)
{
    auto p = makeProcessor();
    double largest = 0.0;

    for (int h = 0; h < KitComparison::numComparedHostValues; ++h)
    {
        const auto& row = hostParamInfo (h);
        const double range = (double) row.maxValue - (double) row.minValue;
        // Measures the difference in normalised travel, so rows of different ranges share one
        // scale.
        const auto offBy = [&row] (float a, float b) { return (double) std::abs (row.toNormalised (a) - row.toNormalised (b)); };

        for (int step = 0; step <= 400; ++step)
        {
            // Points spread over the plain range and over the knob's travel.
            const float plain = row.sanitise (row.minValue + (float) (range * step / 400.0));
            // The shift of 0.0013 moves the points off the even steps; the last is 1.0013, past
            // the end of the travel, and goes through sanitise like the others.
            const float travelled = row.sanitise (row.fromNormalised ((float) step / 400.0f + 0.0013f));

            // -16 and -7 are tried on each row; they pass through sanitise first because a row's
            // range may not hold them.
            for (const float v : { plain, travelled, row.sanitise (-16.0f), row.sanitise (-7.0f) })
            {
                setParam (*p, h, v);
                const float once = param (*p, h);
                // Feeding back the value just read makes the second round trip. Both results are
                // compared with v itself, so drift that adds up is noticed.
                setParam (*p, h, once);
                const float twice = param (*p, h);

                largest = std::max ({ largest, offBy (v, once), offBy (v, twice) });
                EXPECT_TRUE (KitComparison::sameValue (row, v, once)) << row.id << " " << v << " " << once;
                EXPECT_TRUE (KitComparison::sameValue (row, v, twice)) << row.id << " " << v << " " << twice;
            }
        }
    }

    // The drift is only printed; whether the test passes is decided by sameValue.
    std::cout << "largest drift through a host parameter: " << largest << " of the travel\n";
}

TEST_F (ProcessorTest, UiStateKeepsOnlyKnownKeysWithinRange)
{
    // A kept of nullptr means that the key is dropped. Integer keys clamp (pad 300 becomes 127)
    // and take 0 for text, an unknown view becomes easy, and a scale that is no finite number is
    // dropped. The lower limit of scale is the float 0.7 written out as a double,
    // 0.699999988079071.
    const struct { const char* key; const char* stored; const char* kept; } cases[] = {
        { "pad", "300", "127" },   { "pad", "-4", "0" },      { "pad", "12", "12" },
        { "pad", "x", "0" },       { "pad", "99999999999999999999", "127" },
        { "bank", "8", "7" },      { "group", "3", "3" },     { "proTab", "5", "2" },
        { "keys", "1", "1" },      { "layer", "9", "7" },     { "macro", "16", "15" },
        { "audition", "2", "1" },
        { "view", "PRO", "easy" }, { "view", "pro", "pro" },  { "view", "", "easy" },
        { "scale", "5", "2.0" },   { "scale", "0.1", "0.699999988079071" }, { "scale", "1.5", "1.5" },
        { "scale", "abc", nullptr }, { "scale", "1e999", nullptr }, { "scale", "nan", nullptr },
        { "colour", "red", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "=" + c.stored);
        juce::XmlElement stored ("UiState");
        stored.setAttribute (c.key, c.stored);
        auto ui = RuskarProcessor::sanitiseUiState (&stored);
        EXPECT_EQ (ui->getTagName(), "UiState");
        if (c.kept == nullptr)
            EXPECT_EQ (ui->getNumAttributes(), 0);
        else
            EXPECT_EQ (ui->getStringAttribute (c.key), c.kept);
    }

    // Table order, children dropped, absent stays absent.
    juce::XmlElement stored ("UiState");
    stored.setAttribute ("macro", "3");
    stored.setAttribute ("view", "pro");
    stored.setAttribute ("scale", "1");
    stored.createNewChildElement ("Child");
    auto ui = RuskarProcessor::sanitiseUiState (&stored);
    ASSERT_EQ (ui->getNumAttributes(), 3);
    // The keys went in as macro, view, scale and come out as scale, view, macro, so the order of
    // insertion has no effect.
    EXPECT_EQ (ui->getAttributeName (0), "scale");
    EXPECT_EQ (ui->getAttributeName (1), "view");
    EXPECT_EQ (ui->getAttributeName (2), "macro");
    EXPECT_EQ (ui->getNumChildElements(), 0);
    // Without a stored element the result is an empty element and not null, so callers can use it
    // directly.
    EXPECT_EQ (RuskarProcessor::sanitiseUiState (nullptr)->getNumAttributes(), 0);
}

} // namespace rmx::test
