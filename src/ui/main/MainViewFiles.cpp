// The sample and WAV dialogs: samples added as layers of a pad, and a pad's hit
// exported as a WAV file.

#include "ui/main/MainView.h"

#include "app/AppPaths.h"
#include "app/sampletools/WavFileWriter.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/PadLook.h"

namespace rmx::ui
{
// The pad number is captured by value when the dialog opens, so the chosen files go to that pad
// even if another one is selected before the answer arrives.
void MainView::addLayersDialog (int pad)
{
    launchChooser ("Add samples as layers", ctx.controller->getLastFolder(),
                   "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.caf",
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectMultipleItems,
                   [this, pad] (const juce::Array<juce::File>& files)
                   {
                       if (! files.isEmpty())
                           ctx.controller->addLayers (pad, files);
                   });
}

// Failing to create the export folder is reported as a status error but does not stop the export:
// the caller still gets a start file, in a fallback folder.
juce::File MainView::exportWavStartFile (int pad)
{
    const auto folder = AppPaths::exportDirectory();
    juce::String error;
    if (! AppPaths::ensureDirectory (folder, error))
        ctx.controller->setStatus (KitController::StatusMessage::Error,
                                   "Could not create the export folder - " + error
                                       + "; the dialog starts in the nearest folder that exists");

    const auto suggested = PadExport::freeFile (folder, ctx.controller->suggestExportName (pad));
    if (folder.isDirectory())
        return suggested;

    // Climbs until a directory exists; the parent comparison ends the loop at the root, which is
    // its own parent. With /a/b/c missing and only /a present, it tries /a/b, then stops at /a.
    auto ancestor = folder.getParentDirectory();
    while (! ancestor.isDirectory() && ancestor.getParentDirectory() != ancestor)
        ancestor = ancestor.getParentDirectory();
    return ancestor.getChildFile (suggested.getFileName());
}

void MainView::exportWavDialog (int pad)
{
    // Must come before the chooser call, whose arguments already look up the pad's name and try to
    // create the export folder.
    if (! KitModel::isValidPad (pad))
        return;

    launchChooser ("Export the hit of " + padDisplayName (ctx, pad) + " as WAV", exportWavStartFile (pad), "*.wav",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                   [this, pad] (const juce::Array<juce::File>& files)
                   {
                       if (! files.isEmpty() && files[0] != juce::File())
                           ctx.controller->startWavExport (pad, files[0]);
                   });
}

// `done` also runs with an empty array when nothing was chosen, so each caller checks the files
// itself.
void MainView::launchChooser (const juce::String& title, const juce::File& start, const juce::String& patterns,
                              int flags, std::function<void (const juce::Array<juce::File>&)> done)
{
    Dialogs::Request r;
    r.kind = Dialogs::chooser;
    r.title = title;
    r.startAt = start;
    r.patterns = patterns;
    r.flags = flags;
    // `done` is moved into the answer function because the dialog does not block and answers after
    // this method has returned.
    Dialogs::show (*this, r, [done = std::move (done)] (const Dialogs::Answer& a)
    {
        if (done)
            done (a.files);
    }, &fileChooser);
}
}
