/*
 * Runs the import of a folder as a bank: it shows the kits the folder would give, takes the bank
 * name, the mode and the copy switch, starts the job and then shows its progress and result. The
 * controller holds the preview, the job state and the summary, and stage() works out from them
 * which screen is due. refresh() has to be called again while the folder is read or the import
 * runs, since nothing here watches the job; it rebuilds the list, the texts and the button states
 * when its signature changes. resized() stores the areas and refresh() the texts that paint() then
 * draws.
 */
#include "ui/library/ImportPanel.h"

#include "app/controller/KitController.h"
#include "app/library/KitLibrary.h"
#include "ui/library/LibraryStyle.h"

namespace rmx::ui
{
namespace
{
    const auto plural = KitController::plural;
    // Caps the sample count in the summary line and sets the point from which a row warns. The
    // warning text in rebuildList() spells the 128 out, so it has to change along with this value.
    constexpr int padsPerKit = 128;
}

ImportPanel::ImportPanel (UiContext& c, LibraryHost& h)
    : kitList (c, "Kits to import",
               "The kits this folder gives, with their number of samples and size; folders left out are listed with the reason."),
      perSubfolderButton ("ONE KIT PER SUBFOLDER", RmxButton::toggleTint),
      wholeFolderButton ("ONE KIT FROM THE WHOLE FOLDER", RmxButton::toggleTint),
      copyButton ("COPY SAMPLES INTO THE BANK", RmxButton::switchDot, col::mint),
      cancelButton ("CANCEL"),
      importButton ("IMPORT"),
      stopButton ("STOP"),
      showBankButton ("SHOW BANK"),
      closeButton ({}, RmxButton::iconOnly),
      ctx (c),
      host (h)
{
    setComponentID ("import");
    closeButton.icon = RmxLookAndFeel::cross;
    // The button flips its own toggle state on a click, before onClick runs, so the handler and
    // refresh() read the new state. The two mode buttons do not do this; their state is set from
    // mode.
    copyButton.setClickingTogglesState (true);
    kitList.rowHeight = 28;

    describe (kitList, "import.list", "Kits to import",
              "The kits this folder gives, with their number of samples and size; folders left out are listed with the reason.");
    describe (bankField, "import.bank", "Bank name", "Name of the new bank (an existing bank of that name gets the kits added).");
    describe (perSubfolderButton, "import.perSub", "One kit per subfolder",
              "Every subfolder with samples becomes a kit; loose files in the folder become one more kit.");
    describe (wholeFolderButton, "import.whole", "One kit from the whole folder",
              "All samples of the folder and its subfolders become one kit, like Link Folder (for a collection of Kicks, "
              "Snares, Hats ...).");
    describe (copyButton, "import.copy", "Copy samples into the bank",
              "On: every kit gets its own copies of its samples. Off: the kits refer to the samples where they are.");
    describe (cancelButton, "import.cancel", "Cancel", "Closes without importing.");
    describe (importButton, "import.start", "Import", "Builds every kit (spread, normalized) and saves it into the bank, in the background.");
    describe (stopButton, "import.stop", "Stop", "Stops the import; kits that are finished stay in the bank.");
    describe (showBankButton, "import.showBank", "Show bank", "Opens the kit library at the new bank.");
    describe (closeButton, "import.close", "Close", "Closes this field.");

    addAndMakeVisible (kitList);
    addAndMakeVisible (bankField);
    bankField.setMultiLine (false);
    styleEditor (bankField, ctx, "Bank name");

    addButtons (*this, { &perSubfolderButton, &wholeFolderButton, &copyButton, &cancelButton, &importButton, &stopButton,
                         &showBankButton, &closeButton }, false);

    bankField.onTextChange = [this]
    {
        // The signature does not contain the bank name, so without the clear refresh() would
        // return early after an edit.
        signature.clear();
        refresh();
    };
    perSubfolderButton.onClick = [this] { chooseMode (importPerSubfolder); };
    wholeFolderButton.onClick = [this] { chooseMode (importWholeFolder); };
    copyButton.onClick = [this]
    {
        signature.clear();
        refresh();
    };
    importButton.onClick = [this]
    {
        // The options are taken from the fields at the moment of the click. Blanks around the bank
        // name are cut off; blanks inside it stay. The refresh afterwards moves the panel on to
        // the progress view as soon as the job reports that it runs.
        KitController::ImportOptions options;
        options.bank = bankField.getText().trim();
        options.copySamples = copyButton.getToggleState();
        options.mode = mode;
        ctx.controller->startImport (options);
        signature.clear();
        refresh();
    };
    // Only asks the job to stop and leaves the panel open. The result appears once a later
    // refresh() finds the job ended and the summary done.
    stopButton.onClick = [this] { ctx.controller->cancelImport(); };
    cancelButton.onClick = [this] { close(); };
    closeButton.onClick = [this] { close(); };
    showBankButton.onClick = [this]
    {
        // The name is copied out of the summary before clearImport(), so that it does not depend
        // on what the clear leaves behind.
        const auto bank = ctx.controller->getImportSummary().bank;
        ctx.controller->clearImport();
        host.showLibraryAt (bank);
    };
}

ImportPanel::~ImportPanel() = default;

// Takes over the user's choice of mode. modeChosen stays set from here on, so a preview that
// arrives later no longer replaces the choice with its own suggestion in refresh(). The toggle
// states are set without notification because they follow mode and must not act as clicks.
void ImportPanel::chooseMode (int newMode)
{
    modeChosen = true;
    mode = newMode;
    perSubfolderButton.setToggleState (mode == importPerSubfolder, juce::dontSendNotification);
    wholeFolderButton.setToggleState (mode == importWholeFolder, juce::dontSendNotification);
    signature.clear();
    rebuildList();
    refresh();
}

// Refuses while the job runs, because the panel is the place where it can be stopped. At stage 0
// the folder may still be read, so that work is cancelled before the import state is cleared; at
// stages 1 and 3 there is only the state to clear.
void ImportPanel::close()
{
    if (isRunning())
        return;
    if (stage() == 0)
        ctx.controller->cancelImport();
    ctx.controller->clearImport();
    host.closeLibraryFields();
}

//==============================================================================
bool ImportPanel::isRunning() const
{
    const auto& shared = *ctx.controller->importShared;
    const juce::ScopedLock sl (shared.lock);
    return shared.running.load();
}

// The order of the tests matters. The preview stays in use during the import, so a running job has
// to be asked for first and a finished one second; tested first, the preview would hide both.
// Stage 1 means that the reading has ended, not that it succeeded: a preview that carries an error
// gets here too, and refresh() then keeps IMPORT disabled.
int ImportPanel::stage() const
{
    if (isRunning())
        return 2;
    if (ctx.controller->getImportSummary().done)
        return 3;
    if (ctx.controller->importPreview != nullptr && ctx.controller->importPreviewPending == 0)
        return 1;
    return 0;
}

//==============================================================================
void ImportPanel::resized()
{
    // The inner width, equal to the width of area after 22 pixels are taken off on both sides; the
    // jmax keeps it from going negative in a very narrow panel.
    const int b = juce::jmax (0, getWidth() - 44);
    auto area = getLocalBounds().reduced (22, 16);

    auto title = takeTop (area, 32);
    closeButton.setBounds (title.removeFromRight (juce::jmin (34, title.getWidth())).withSizeKeepingCentre (32, 30));
    titleArea = title;
    folderArea = takeTop (area, 22);

    takeTop (area, 10);
    auto bankRow = takeTop (area, 36);
    bankLabelArea = bankRow.removeFromLeft (juce::jmin (120, bankRow.getWidth()));
    bankField.setBounds (bankRow);

    takeTop (area, 12);
    auto modeRow = takeTop (area, 34);
    // The two mode buttons share the row with a gap of 6 pixels. For a panel 644 wide, b is 600:
    // the left button is 297 wide, the right one starts at offset 303 and is 297 wide as well.
    perSubfolderButton.setBounds (modeRow.getX(), modeRow.getY(), juce::jmax (0, b / 2 - 3), modeRow.getHeight());
    wholeFolderButton.setBounds (modeRow.getX() + b / 2 + 3, modeRow.getY(), juce::jmax (0, modeRow.getRight() - (modeRow.getX() + b / 2 + 3)),
                                 modeRow.getHeight());

    takeTop (area, 6);
    explanationArea = takeTop (area, 40);
    takeTop (area, 4);

    auto buttons = takeBottom (area, 36);
    // Import, stop and show bank lie over each other in the right corner; withLeft() keeps the
    // right edge and only changes the width. This works because refresh() shows them at different
    // stages: up to 1, at 2 and at 3. Cancel is placed from the import button's left edge and
    // stays there at each stage.
    importButton.setBounds (buttons.withLeft (buttons.getRight() - 190));
    stopButton.setBounds (buttons.withLeft (buttons.getRight() - 130));
    showBankButton.setBounds (buttons.withLeft (buttons.getRight() - 150));
    cancelButton.setBounds (importButton.getX() - 10 - 120, buttons.getY(), 120, buttons.getHeight());

    takeBottom (area, 10);
    // One strip with two uses: the copy switch and the count before the import, the progress text
    // and bar during it.
    copyRowArea = takeBottom (area, 32);
    const int switchWidth = juce::jmin (b, 300);
    copyButton.setBounds (copyRowArea.withWidth (switchWidth));
    countArea = copyRowArea.withLeft (copyRowArea.getX() + switchWidth + 14);

    takeBottom (area, 10);
    kitList.setBounds (area);
}

void ImportPanel::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    const int st = stage();
    paintLibraryPanel (g, getLocalBounds());
    paintPanelTitle (g, lf, titleArea, "IMPORT FOLDER AS BANK", col::gold);

    g.setColour (col::textLo);
    lf.drawName (g, folderText, folderArea.toFloat(), juce::Justification::centredLeft, 12.5f, "Medium", 1);
    lf.drawFitted (g, "BANK NAME", bankLabelArea.toFloat(), juce::Justification::centredLeft, 12.0f, "Demi Bold", 0.14f);

    const bool stopped = st == 3 && ctx.controller->getImportSummary().cancelled;
    g.setColour (stopped ? col::warning : col::textMid);
    lf.drawName (g, st == 0 ? juce::String ("Reading the folder (names, lengths) ...") : explanation,
                 explanationArea.toFloat(), juce::Justification::centredLeft, 13.0f, "Medium", 2);

    if (st == 1)
    {
        g.setColour (col::textMid);
        lf.drawName (g, countText, countArea.toFloat(), juce::Justification::centredRight, 13.0f, "Medium", 1);
    }
    else if (st == 2)
    {
        // Text and bar split the strip from resized(): of its 32 pixels the text takes 17, and the
        // bar, 6 high, is centred in the other 15. The fill is limited to 0 to 1, so a progress
        // value out of range cannot draw past the track.
        auto row = copyRowArea.toFloat();
        g.setColour (col::textHi);
        lf.drawName (g, progressText, row.removeFromTop (juce::jmin (row.getHeight(), 17.0f)), juce::Justification::centredLeft,
                     13.0f, "Demi Bold", 1);
        const auto bar = row.withSizeKeepingCentre (row.getWidth(), 6.0f);
        g.setColour (col::track);
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (col::gold);
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, progress)), 3.0f);
    }
}

//==============================================================================
void ImportPanel::refresh()
{
    auto& controller = *ctx.controller;
    const int st = stage();
    // A copy of the pointer, so that the same preview stays alive and in use through the whole
    // call.
    const auto preview = controller.importPreview;

    // A preview not seen before sets the suggested mode, unless the user has already picked one. A
    // collection of instrument folders, or a folder whose subfolders give no kit, suggests one kit
    // from everything; otherwise each subfolder becomes a kit.
    if (preview.get() != seenPreview)
    {
        seenPreview = preview.get();
        if (preview != nullptr && ! modeChosen)
            mode = preview->isCollection || preview->subfolderKits == 0 ? importWholeFolder : importPerSubfolder;
        perSubfolderButton.setToggleState (mode == importPerSubfolder, juce::dontSendNotification);
        wholeFolderButton.setToggleState (mode == importWholeFolder, juce::dontSendNotification);
        signature.clear();
    }

    int done = 0, total = 0, index = 0;
    juce::String current;
    {
        const auto& shared = *controller.importShared;
        // The lock is there for the kit name, which is text and cannot be read atomically like the
        // counters. Taking all four values under it also keeps the time in the lock short; the
        // texts are built afterwards.
        const juce::ScopedLock sl (shared.lock);
        done = shared.kitsDone.load();
        total = shared.kitsTotal.load();
        index = shared.currentIndex.load();
        current = shared.currentKit;
    }

    // Everything that makes a rebuild necessary goes into this string. The total and the index are
    // left out, so a change in them shows up with the next change of the finished count or the kit
    // name. The string is never empty because of its separators, which is why clearing signature
    // forces a rebuild.
    const auto sig = juce::String (st) + "|" + juce::String (mode) + "|" + juce::String (done) + "|" + current + "|"
                   + juce::String ((juce::int64) (juce::pointer_sized_int) preview.get()) + "|"
                   + (copyButton.getToggleState() ? "1" : "0");
    if (sig == signature && st == lastStage)
        return;
    signature = sig;
    lastStage = st;

    rebuildList();

    if (st == 2)
    {
        // The total can still be 0 when the job has just started, hence the guard against dividing
        // by it. The index counts from 0 and is capped: index 2 of 8 reads "Kit 3 of 8", and index
        // 8 still reads "Kit 8 of 8".
        progress = total < 1 ? 0.0f : (float) done / (float) total;
        progressText = "Kit " + juce::String (juce::jmin (index + 1, total)) + " of " + juce::String (total);
        if (current.isNotEmpty())
            progressText << ": " << current;
    }

    std::vector<ImportKitPlan> kits;
    if (preview != nullptr && preview->complete)
    {
        kits = preview->kitsFor (mode);
        int samples = 0;
        juce::int64 bytes = 0;
        for (const auto& k : kits)
        {
            // Counts what fits on the pads, not what was found: kits with 150 and 40 files give
            // 128 + 40 = 168 samples.
            samples += juce::jmin ((int) k.files.size(), padsPerKit);
            bytes += k.bytes;
        }
        countText = plural ((int) kits.size(), "kit", "kits") + ", " + plural (samples, "sample", "samples") + ", "
                  + KitLibrary::sizeText (bytes) + (copyButton.getToggleState() ? " to copy" : " (not copied)");

        // Tested before the mode, so the hint about the collection stays visible when the user
        // switches to one kit per subfolder.
        if (preview->isCollection)
            explanation = "The subfolders are named after instruments (" + juce::String (preview->instrumentFolders) + " of "
                        + juce::String (preview->subfolderKits)
                        + "): that is a collection, one kit from the whole folder is suggested.";
        else if (mode == importWholeFolder)
            explanation = "All samples of the folder and its subfolders become one kit, like Link Folder.";
        else
            explanation = "Every subfolder with samples becomes a kit, spread like Link Folder and normalized; loose files "
                          "make one more kit.";

        const auto caption = "IMPORT " + plural ((int) kits.size(), "KIT", "KITS");
        if (importButton.getButtonText() != caption)
            importButton.setButtonText (caption);
    }
    else if (preview != nullptr)
    {
        countText.clear();
        explanation = preview->error;
    }
    else
    {
        countText.clear();
        explanation.clear();
    }

    // Replaces the text set from the preview above, which may still be there after the import.
    if (st == 3)
        explanation = controller.getImportSummary().text() + ".";

    // Asked again because the job can end while this method works. The buttons follow the newer
    // stage, while lastStage and the signature hold the older one, so the next refresh() sees a
    // difference and brings the texts and the list up to date.
    const int now = stage();
    perSubfolderButton.setVisible (true);
    wholeFolderButton.setVisible (true);
    perSubfolderButton.setToggleState (mode == importPerSubfolder, juce::dontSendNotification);
    wholeFolderButton.setToggleState (mode == importWholeFolder, juce::dontSendNotification);
    perSubfolderButton.setEnabled (now == 1);
    wholeFolderButton.setEnabled (now == 1);
    copyButton.setVisible (now <= 1);
    importButton.setVisible (now <= 1);
    // Besides a complete preview this needs a first kit with files in it, so a folder that gives a
    // single empty kit cannot be imported.
    importButton.setEnabled (now == 1 && preview != nullptr && preview->complete && ! kits.empty() && ! kits.front().files.empty());
    cancelButton.setVisible (now != 2);
    const juce::String cancelCaption = now == 3 ? "CLOSE" : "CANCEL";
    if (cancelButton.getButtonText() != cancelCaption)
        cancelButton.setButtonText (cancelCaption);
    stopButton.setVisible (now == 2);
    // An import that was stopped before its first kit was finished has no kit to show.
    showBankButton.setVisible (now == 3 && controller.getImportSummary().kits > 0);
    closeButton.setVisible (now != 2);
    bankField.setEnabled (now <= 1);
    repaint();
}

// Builds the rows from scratch for the current stage. The result comes first, because a complete
// preview may still exist at stage 3; stages 1 and 2 share the preview branch and differ in the
// header and the marks. Without a complete preview the list stays empty and its empty text carries
// the message.
void ImportPanel::rebuildList()
{
    auto& controller = *ctx.controller;
    const int st = stage();
    const auto preview = controller.importPreview;
    std::vector<RowList::Row> rows;

    auto header = [&rows] (const juce::String& text)
    {
        RowList::Row r;
        r.name = text;
        r.header = true;
        rows.push_back (r);
    };

    if (st == 3)
    {
        const auto summary = controller.getImportSummary();
        header ((summary.cancelled ? "STOPPED  -  IMPORTED " : "IMPORTED ") + juce::String (summary.kits));
        for (const auto& name : summary.kitNames)
        {
            RowList::Row r;
            r.name = name;
            r.detail = summary.bank;
            rows.push_back (r);
        }
        if (! summary.leftOut.isEmpty())
        {
            header ("LEFT OUT " + juce::String (summary.leftOut.size()));
            for (const auto& entry : summary.leftOut)
            {
                RowList::Row r;
                // Splits at the first colon followed by a blank: "Drums/Old: no samples" is cut at
                // 9 and gives the name "Drums/Old" and the detail "no samples". An entry without
                // that separator becomes the name as a whole.
                const int cut = entry.indexOf (": ");
                r.name = cut < 0 ? entry : entry.substring (0, cut);
                r.detail = cut < 0 ? juce::String() : entry.substring (cut + 2);
                r.dim = r.warning = true;
                rows.push_back (r);
            }
        }
        if (! summary.problems.isEmpty())
        {
            header ("PROBLEMS " + juce::String (summary.problems.size()));
            for (const auto& problem : summary.problems)
            {
                RowList::Row r;
                r.name = r.help = problem;
                r.warning = true;
                rows.push_back (r);
            }
        }
    }
    else if (preview != nullptr && preview->complete)
    {
        const auto kits = preview->kitsFor (mode);
        const int done = controller.importShared->kitsDone.load();
        header (st == 2 ? "KITS " + juce::String (done) + " OF " + juce::String ((int) kits.size())
                        : "KITS " + juce::String ((int) kits.size()));

        for (size_t i = 0; i < kits.size(); ++i)
        {
            const auto& k = kits[i];
            const int files = (int) k.files.size();
            RowList::Row r;
            r.name = k.name;
            r.detail = plural (files, "sample", "samples") + ", " + KitLibrary::sizeText (k.bytes);
            if (files > padsPerKit)
            {
                // The files past the last pad are counted out: 150 files give "22 do not fit on
                // 128 pads" in front of the usual detail.
                r.detail = juce::String (files - padsPerKit) + " do not fit on 128 pads  -  " + r.detail;
                r.warning = true;
            }
            r.help = "KIT " + k.name + "  -  from " + k.folder.getFullPathName();
            // Marks the rows of finished kits by position alone: with 3 done, rows 0 to 2 are
            // marked. This holds as long as the job takes the kits in the order of kitsFor() for
            // the same mode; the mode buttons are disabled during the import.
            r.marked = st == 2 && (int) i < done;
            rows.push_back (r);
        }

        // Skipped folders are a matter of the split into subfolders, so the list leaves them out
        // when the whole folder becomes one kit.
        if (mode == importPerSubfolder && ! preview->skipped.empty())
        {
            header ("LEFT OUT " + juce::String ((int) preview->skipped.size()));
            for (const auto& s : preview->skipped)
            {
                RowList::Row r;
                r.name = s.path;
                r.detail = s.reason;
                r.help = "LEFT OUT  -  " + s.path + ": " + s.reason;
                r.dim = r.warning = true;
                rows.push_back (r);
            }
        }
        kitList.emptyText = "No usable samples in this folder.";
    }
    else
    {
        const juce::String empty = preview != nullptr ? preview->error : juce::String ("Reading the folder...");
        // Setting the member does not redraw the list, so a repaint goes with it, but only when
        // the text really differs.
        if (kitList.emptyText != empty)
        {
            kitList.emptyText = empty;
            kitList.repaint();
        }
    }

    kitList.setRows (std::move (rows));
}
}
