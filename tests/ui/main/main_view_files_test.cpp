// The dialogs of the header and menus, answered through the dialog seam: Open Kit, Save
// Kit As (with the question about the adjusted name), the unsaved-changes question of
// the kit commands, the folder choosers, adding layers and the WAV export dialog.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/SampleFixtures.h"
#include "common/TempEnvironment.h"
#include "ui/main/MainView.h"
#include "ui/main/MainViewFixture.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Walks through the file dialogs behind the main menu, the pad menu, the header arrows and the
// context callbacks. A test triggers a command, checks the recorded request (title, patterns,
// flags, start path), then answers it with answerButton or answerFiles and reads the outcome from
// the model, the controller's status text or the disk. A command may ask more than one question in
// a row, so the number of requests shows how far it got.
struct MainViewFilesTest : test::MainViewFixture
{
    // Renames through the controller, which marks the kit as modified. The suffix also changes the
    // name quoted in the question: "Mine" becomes "Mine changed".
    void makeModified() { controller.renameKit (model.name + " changed"); }

    // Writes the processor's kit as it stands at the call; the argument names just the file. Set
    // model.name first if the kit inside is to be told apart later.
    juce::File writeKit (const juce::String& name)
    {
        const auto file = env.root().getChildFile ("Kits/" + name + ".rmkit");
        file.getParentDirectory().createDirectory();
        const auto xml = processor.createKitXml (file);
        EXPECT_TRUE (xml != nullptr && xml->writeTo (file));
        return file;
    }
};

constexpr int openFiles = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

TEST_F (MainViewFilesTest, OpenKitAsksAboutUnsavedChangesThenOpensTheChosenFile)
{
    // The file is written while the kit is called "Other Kit", and the live kit is renamed
    // afterwards, so the name alone shows which of the two is loaded.
    model.name = "Other Kit";
    const auto kit = writeKit ("Other Kit");
    model.name = "Mine";
    makeModified();

    view->mainMenuResult (2);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Unsaved changes");
    EXPECT_EQ (requests[0].message, "The kit \"Mine changed\" has unsaved changes. Discard them and open another kit?");
    answerButton (0); // Cancel
    EXPECT_EQ (requests.size(), 1u);

    view->mainMenuResult (2);
    answerButton (1); // Discard
    // The count adds up to three: the question that was cancelled, the second question, and the
    // chooser that Discard led to.
    ASSERT_EQ (requests.size(), 3u);
    const auto& r = requests.back();
    EXPECT_EQ (r.kind, Dialogs::chooser);
    EXPECT_EQ (r.title, "Open Kit");
    EXPECT_EQ (r.patterns, "*.rmkit");
    EXPECT_EQ (r.flags, openFiles);
    EXPECT_EQ (r.startAt, controller.getKitDirectory());

    // The same chooser is answered twice. The folder leaves the kit untouched, so the change that
    // follows comes from the file alone.
    answerFiles ({ kit.getParentDirectory() }); // a folder is ignored
    EXPECT_EQ (model.name, "Mine changed");
    answerFiles ({ kit });
    EXPECT_EQ (model.name, "Other Kit");
    EXPECT_EQ (model.kitFile, kit);
}

TEST_F (MainViewFilesTest, SaveKitAsOffersALegalNameAndAsksBeforeReplacingUnderTheAdjustedName)
{
    // The slash cannot be part of a file name and is dropped, giving "ACDC Kit.rmkit"; an empty
    // kit name leaves the bare extension.
    const struct { const char* name; const char* offered; } names[] = { { "AC/DC Kit", "ACDC Kit.rmkit" }, { "", ".rmkit" } };
    for (const auto& n : names)
    {
        model.name = n.name;
        view->mainMenuResult (4);
        const auto& r = requests.back();
        EXPECT_EQ (r.title, "Save Kit As");
        EXPECT_EQ (r.startAt, controller.getKitDirectory().getChildFile (n.offered));
        EXPECT_EQ (r.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting);
    }

    model.name = "Dusty";
    const auto existing = env.root().getChildFile ("Dusty.rmkit");
    ASSERT_TRUE (existing.replaceWithText ("someone else's file"));
    // The typed name lacks the extension. No file called "Dusty" exists, so the chooser's own
    // overwrite warning has nothing to warn about, while the file to be written, Dusty.rmkit, does
    // exist. The view therefore has to ask itself.
    const auto typed = env.root().getChildFile ("Dusty");

    view->mainMenuResult (4);
    answerFiles ({ typed });
    ASSERT_EQ (requests.back().kind, Dialogs::messageBox);
    EXPECT_EQ (requests.back().buttons, juce::StringArray ({ "Replace", "Cancel" }));
    EXPECT_TRUE (requests.back().message.contains ("Dusty.rmkit"));
    answerButton (0);
    EXPECT_EQ (existing.loadFileAsString(), "someone else's file");

    view->mainMenuResult (4);
    answerFiles ({ typed });
    answerButton (1);
    // After Replace the old text has given way to kit XML, and the model points to the adjusted
    // name, not the typed one.
    EXPECT_TRUE (existing.loadFileAsString().contains ("RuskarMaxKit"));
    EXPECT_EQ (model.kitFile, existing);
    EXPECT_FALSE (controller.isModified());

    // A name typed with the extension was already asked about by the dialog: no question.
    const auto count = requests.size();
    view->mainMenuResult (4);
    answerFiles ({ existing });
    // The one new request is the chooser itself; a second question would make it count + 2.
    EXPECT_EQ (requests.size(), count + 1);
}

TEST_F (MainViewFilesTest, SaveKitWithoutAFileFallsBackToSaveKitAs)
{
    // Without a file to write to, Save has to ask for one and opens the same chooser as Save Kit
    // As.
    model.kitFile = juce::File();
    view->mainMenuResult (3);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Save Kit As");
}

TEST_F (MainViewFilesTest, PreviousAndNextKitAskAboutUnsavedChanges)
{
    makeModified();
    const auto name = model.name;

    view->header.prevKitButton.onClick();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0].message.endsWith ("Discard them and load the previous kit?"));
    EXPECT_EQ (requests[0].buttons, juce::StringArray ({ "Discard", "Cancel" }));
    answerButton (0);
    EXPECT_EQ (model.name, name);

    view->header.nextKitButton.onClick();
    EXPECT_TRUE (requests.back().message.endsWith ("Discard them and load the next kit?"));
    // Drops earlier messages, so the text checked below comes from the step to the next kit.
    controller.clearStatusQueue();
    answerButton (1); // the library has no kits of its own yet: the controller says so
    EXPECT_TRUE (controller.getShownText().startsWith ("No kits in")) << controller.getShownText();
}

TEST_F (MainViewFilesTest, FolderChoosersOfTheMenusAndTheContext)
{
    const auto folder = env.root().getChildFile ("Samples");
    ASSERT_TRUE (folder.createDirectory());

    // This chooser is answered, to show that the folder reaches the controller. The ones below are
    // left open, as only their titles matter.
    view->ctx.linkFolder();
    EXPECT_EQ (requests.back().title, "Link a folder of samples");
    EXPECT_EQ (requests.back().flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);
    answerFiles ({ folder });
    EXPECT_EQ (controller.getLastFolder(), folder);

    view->mainMenuResult (6);
    EXPECT_EQ (requests.back().title, "Link a folder of samples");
    view->mainMenuResult (5);
    EXPECT_EQ (requests.back().title, "Export the kit with its samples into this folder");
    view->mainMenuResult (9);
    EXPECT_EQ (requests.back().title, "Folder to search for the missing samples");
    view->padMenuResult (36, 7);
    EXPECT_EQ (requests.back().title, "Folder for this pad's samples");

    view->showAbout();
    EXPECT_EQ (requests.back().title, "Tamberlo Max 0.2.1");
    EXPECT_EQ (requests.back().message, "Drum sampler and drum synth by Ostrova Audio.\n\nDrop a folder on LINK FOLDER: "
                                        "the samples are placed on the pads automatically. Every pad plays samples or "
                                        "one of 8 drum synths.");
    EXPECT_EQ (requests.back().buttons, juce::StringArray ({ "OK" }));
}

TEST_F (MainViewFilesTest, AddLayersTakesTheChosenFilesInOrder)
{
    juce::Array<juce::File> chosen;
    // Deliberately not in alphabetical order: sorting the files would swap the two layers and fail
    // the path checks below.
    for (auto name : { "b.wav", "a.wav" })
    {
        chosen.add (env.root().getChildFile (name));
        ASSERT_TRUE (rmx::test::writeWav (chosen.getLast(), rmx::test::makeSine (1, 2400, 48000.0)));
    }

    view->ctx.addLayers (60);
    const auto& r = requests.back();
    EXPECT_EQ (r.title, "Add samples as layers");
    EXPECT_EQ (r.patterns, "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.caf");
    EXPECT_EQ (r.flags, openFiles | juce::FileBrowserComponent::canSelectMultipleItems);

    // An empty list is a cancelled chooser and adds no layer.
    answerFiles ({});
    EXPECT_EQ (model.getNumUsedLayers (60), 0);
    answerFiles (chosen);
    ASSERT_EQ (model.getNumUsedLayers (60), 2);
    EXPECT_EQ (model.layers[60][0].file.path, chosen[0].getFullPathName());
    EXPECT_EQ (model.layers[60][1].file.path, chosen[1].getFullPathName());
}

TEST_F (MainViewFilesTest, WavExportStartsInTheExportFolderAndWritesWavForAnAifName)
{
    const auto exports = env.root().getChildFile ("Exports");
    // The folder does not exist yet. Asking for the export creates it, as the isDirectory check
    // below shows, so that the dialog can start inside it.
    env.set ("RMX_EXPORT_DIR", exports);
    model.name = "Dusty";
    // Changes a copy and hands it back through setPad, so the pad's other settings stay as they
    // were.
    PadMeta meta = model.pads[36];
    meta.name = "Boom";
    model.setPad (36, meta);

    view->ctx.exportWav (36);
    const auto& r = requests.back();
    EXPECT_EQ (r.title, "Export the hit of Boom as WAV");
    EXPECT_EQ (r.patterns, "*.wav");
    EXPECT_EQ (r.flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ (r.startAt, exports.getChildFile ("Dusty - Boom.wav"));
    EXPECT_TRUE (exports.isDirectory());

    answerFiles ({ exports.getChildFile ("hit.aif") });
    EXPECT_EQ (controller.getShownText(), "Exporting \"hit.wav\" ...");
    // The export goes on after the answer. Waiting for the file alone could end while it is still
    // being written, so the controller must also have stopped being busy.
    EXPECT_TRUE (pumpUntil ([&] { return exports.getChildFile ("hit.wav").existsAsFile() && ! controller.busy; }));
    EXPECT_FALSE (exports.getChildFile ("hit.aif").exists());
}

TEST_F (MainViewFilesTest, AnExportFolderThatCannotBeMadeIsReportedAndTheDialogStartsAboveIt)
{
    const auto blocker = env.root().getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // No folder can be made below a plain file, so creating this path has to fail. Going up from
    // Deeper, neither Exports nor plain-file is a folder, which leaves the environment's root as
    // the nearest one.
    env.set ("RMX_EXPORT_DIR", blocker.getChildFile ("Exports/Deeper"));

    view->ctx.exportWav (36);
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
    EXPECT_TRUE (controller.getShownText().startsWith ("Could not create the export folder - "));
    EXPECT_TRUE (controller.getShownText().endsWith ("; the dialog starts in the nearest folder that exists"));
    EXPECT_EQ (requests.back().startAt.getParentDirectory(), env.root());
    EXPECT_TRUE (requests.back().startAt.getFileName().endsWith (".wav"));
}

TEST_F (MainViewFilesTest, AnswersAfterTheEditorClosedAreIgnored)
{
    const auto folder = env.root().getChildFile ("Later");
    ASSERT_TRUE (folder.createDirectory());
    view->ctx.linkFolder();
    view->ctx.exportWav (36);
    // Both callbacks are taken out before the view is destroyed and then called as a chooser would
    // that was still open. Neither may touch the view, change the last folder or write a file.
    auto linkReply = replies[0];
    auto exportReply = replies[1];
    view.reset();

    linkReply ({ 0, { folder } });
    exportReply ({ 0, { folder.getChildFile ("x.wav") } });
    EXPECT_NE (controller.getLastFolder(), folder);
    EXPECT_FALSE (folder.getChildFile ("x.wav").exists());
}
}
}
