// The listing, the factory bank and the open of library kits through the controller.

#include "app/controller/LibraryFixture.h"

#include "app/library/FactoryBank.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;
}

// The order carries the test: the fixture's first start has already written the bank, a second
// start must leave a deleted kit alone, and only the explicit restore brings it back. The count
// falls from 16 to 15 and returns to 16.
TEST_F (LibraryTest, FirstStartWritesTheFactoryBankAndRestoreWritesOnlyWhatIsMissing)
{
    const auto factory = root().getChildFile ("Factory");
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*.rmkit"), 16);
    EXPECT_EQ (FactoryBank::readMarker (factory.getChildFile (".factory-version")), 4);
    EXPECT_TRUE (logLines().contains ("Factory bank: 16 kit(s) written to " + factory.getFullPathName()));
    EXPECT_TRUE (controller.factoryProblem.isEmpty());

    // A kit the user deleted stays deleted at the next start, without a word.
    ASSERT_TRUE (factory.getChildFile ("Techno.rmkit").deleteFile());
    {
        auto second = makeProcessor();
        RecordingListener quiet;
        second->controller->listeners.add (&quiet);
        // The second instance's timer is called by hand inside the condition, so its start-up work
        // goes forward until its library worker is idle; the checks below would prove nothing
        // while that work was still running.
        ASSERT_TRUE (pumpUntil ([&] { second->timerCallback(); return ! second->controller->libraryWorker->isActive(); }));
        EXPECT_TRUE (quiet.statuses.empty());
        // quiet is declared after second and so is destroyed first: it has to leave the listener
        // list while it still exists.
        second->controller->listeners.remove (&quiet);
    }
    EXPECT_FALSE (factory.getChildFile ("Techno.rmkit").exists());

    controller.restoreFactoryBank();
    EXPECT_EQ (controller.busyText, "Restoring the factory bank");
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Factory bank: 1 kit restored");
    EXPECT_TRUE (factory.getChildFile ("Techno.rmkit").existsAsFile());
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*.rmkit"), 16);
    EXPECT_TRUE (logLines().contains ("Factory bank: 1 kit(s) written to " + factory.getFullPathName()));

    controller.restoreFactoryBank();
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Factory bank: 0 kits restored (none was missing)");
}

TEST_F (LibraryTest, OfTwoQuickRefreshesOnlyTheSecondLands)
{
    controller.refreshLibrary();
    // Made between the two calls: finding this bank in the listing, with just one library
    // notification, shows that the second request was not swallowed by the first.
    root().getChildFile ("Late Bank").createDirectory();
    makeKitFile (root().getChildFile ("Late Bank/Kit.rmkit"));
    controller.refreshLibrary();

    ASSERT_TRUE (settle());
    EXPECT_EQ (listener.library, 1);
    ASSERT_NE (controller.library, nullptr);

    bool found = false;
    for (const auto& bank : controller.library->banks)
        found = found || bank.name == "Late Bank";
    EXPECT_TRUE (found);
}

TEST_F (LibraryTest, ARefreshCreatesOnlyTheDefaultRoot)
{
    ASSERT_TRUE (root().deleteRecursively());
    controller.refreshLibrary();
    ASSERT_TRUE (settle());
    EXPECT_TRUE (root().isDirectory());

    const auto chosen = env.root().getChildFile ("Chosen");
    chosen.createDirectory();
    ASSERT_TRUE (controller.useLibraryLocationAsIs (chosen));
    ASSERT_TRUE (settle());
    // The same deletion as above, but of a root the user chose: the refresh must not make the
    // folder again, and gives a listing marked not reachable instead of no listing at all.
    ASSERT_TRUE (chosen.deleteRecursively());
    controller.refreshLibrary();
    ASSERT_TRUE (settle());
    EXPECT_FALSE (chosen.exists());
    ASSERT_NE (controller.library, nullptr);
    EXPECT_FALSE (controller.library->reachable);
}

TEST_F (LibraryTest, KitBankAndRowsFromThePathAlone)
{
    // The kit sits at Drums/Dusty below the root: the last part of the path gives the name, the
    // folder above it the bank.
    const auto folderKit = makeKitFolder (root().getChildFile ("Drums/Dusty"));
    const auto row = controller.describeKitFile (folderKit);
    EXPECT_EQ (row.name, "Dusty");
    EXPECT_EQ (row.bank, "Drums");
    EXPECT_TRUE (row.isFolder);
    EXPECT_FALSE (row.noSamples);

    // Adopted with an empty bank, so "Drums" can only come from the path.
    adopt (folderKit, {});
    controller.updateKitBank (false);
    EXPECT_EQ (processor->kitModel.libraryBank, "Drums");

    // This path lies outside the root and gives no bank. The flag decides what happens then: true
    // keeps the "Drums" already stored, false clears it, so the call with true has to come first.
    adopt (env.root().getChildFile ("outside/Kit.rmkit"), "Drums");
    controller.updateKitBank (true);
    EXPECT_EQ (processor->kitModel.libraryBank, "Drums");
    controller.updateKitBank (false);
    EXPECT_EQ (processor->kitModel.libraryBank, "");
}

//==============================================================================
TEST_F (LibraryTest, OfThreeQuickOpensOnlyTheLastOpens)
{
    juce::Array<juce::File> kits;
    for (auto name : { "One", "Two", "Three" })
    {
        const auto wav = writeWav (tmp ("samples/" + juce::String (name) + ".wav"));
        kits.add (makeKitFile (root().getChildFile ("Bank/" + juce::String (name) + ".rmkit"),
                               { wav.getFullPathName(), wav.getFullPathName() }));
    }

    for (const auto& kit : kits)
        controller.openLibraryKit (kit);

    // The pending kit is set by the call itself, before settle() lets any load finish: the third
    // call has already replaced the first two here.
    EXPECT_EQ (controller.loadingLibraryKit, kits[2]);
    EXPECT_EQ (controller.busyText, "Loading \"Three\"");
    ASSERT_TRUE (settle());

    EXPECT_EQ (processor->kitModel.kitFile, kits[2]);
    EXPECT_EQ (processor->kitModel.libraryBank, "Bank");
    EXPECT_EQ (controller.loadingLibraryKit, juce::File());
    EXPECT_NE (processor->samplePool.getIfLoaded (tmp ("samples/Three.wav")), nullptr);
}

TEST_F (LibraryTest, AnyOtherReplacementVoidsAPendingLibraryOpen)
{
    const auto wav = writeWav (tmp ("samples/a.wav"));
    const auto pending = makeKitFile (root().getChildFile ("Bank/Pending.rmkit"), { wav.getFullPathName() });
    const auto other = makeKitFile (root().getChildFile ("Bank/Other.rmkit"));

    controller.openLibraryKit (pending);
    controller.openKit (other);       // what opening a file, a new kit and a link all do first
    ASSERT_TRUE (settle());
    EXPECT_EQ (processor->kitModel.kitFile, other);

    // Clears the kit file left by the first half; otherwise the empty path expected below could
    // not show that the cancelled open never landed.
    adopt ({}, {});
    controller.openLibraryKit (pending);
    controller.cancelAllWork();       // the help line's CANCEL
    ASSERT_TRUE (settle());
    EXPECT_EQ (processor->kitModel.kitFile, juce::File());
    EXPECT_EQ (controller.loadingLibraryKit, juce::File());
}

TEST_F (LibraryTest, AKitThatVanishedIsReportedAndTheListingRefreshed)
{
    const auto gone = root().getChildFile ("Bank/Gone.rmkit");
    const int generation = controller.libraryGeneration;
    controller.openLibraryKit (gone);
    EXPECT_EQ (lastStatus(), "Kit file not found: " + gone.getFullPathName());
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    // The missing file is found within the call, without pumping, and the refresh it starts shows
    // as one step of the generation.
    EXPECT_EQ (controller.libraryGeneration, generation + 1);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, ARelativeOnlyReferenceIsPreloadedThroughRelative)
{
    const auto kitFile = root().getChildFile ("Bank/Rel/Rel.rmkit");
    // The kit is Bank/Rel/Rel.rmkit, so Samples/rel.wav resolves against Bank/Rel. Neither
    // attribute in the XML is absolute: the sample is found only if the kit's own folder is the
    // base.
    const auto wav = writeWav (kitFile.getParentDirectory().getChildFile ("Samples/rel.wav"));
    kitFile.replaceWithText ("<?xml version=\"1.0\"?>\n<RuskarMaxKit formatVersion=\"1\" name=\"Rel\"><Pad index=\"36\">"
                             "<Layer index=\"0\"><File path=\"Samples/rel.wav\" relative=\"Samples/rel.wav\"/></Layer>"
                             "</Pad></RuskarMaxKit>\n");

    controller.openLibraryKit (kitFile);
    ASSERT_TRUE (settle());
    EXPECT_NE (processor->samplePool.getIfLoaded (wav), nullptr);
}

} // namespace rmx::test
