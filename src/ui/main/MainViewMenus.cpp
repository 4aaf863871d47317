// The main menu with its kit file dialogs, and the quality menu.

#include "ui/main/MainView.h"

#include "processor/PluginProcessor.h"

namespace rmx::ui
{
// Builds the main and quality menus and carries out what is picked in them, with the item id as
// the link between the two halves. A menu is shown through showMenuAt, which returns at once and
// later passes a non-zero id to the matching result method. Ids 100 to 106 index this table of
// scales, and 200 to 204 belong to the quality menu, which serves both as a submenu and on its
// own. Commands that would lose edits ask first, and the file dialogs hand their answer to the
// controller.
const float MainView::scales[7] = { 0.7f, 0.85f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };

namespace
{
// Stops at the first missing layer, as the answer just enables or greys the "Find Missing
// Samples..." item.
bool anyLayerMissing (const KitModel& model)
{
    for (const auto& pad : model.layers)
        for (const auto& layer : pad)
            if (layer.missing)
                return true;
    return false;
}
}

//==============================================================================
juce::PopupMenu MainView::mainMenu()
{
    // Each id has to match a case in mainMenuResult. Id 0 must stay unused, since JUCE reports it
    // for a menu closed without a choice.
    auto& c = *ctx.controller;
    juce::PopupMenu m;
    m.setLookAndFeel (ctx.lookAndFeel);

    m.addSectionHeader ("KIT");
    m.addItem (1, "New Kit");
    m.addItem (2, "Open Kit...");
    m.addItem (3, "Save Kit");
    m.addItem (4, "Save Kit As...");
    m.addItem (5, "Export Kit with Samples...");
    m.addSeparator();
    m.addSectionHeader ("LIBRARY");
    m.addItem (20, "Kit Library...");
    m.addItem (21, "Save to Bank...");
    m.addItem (22, "Import Folder as Bank...");
    m.addItem (23, "Restore Factory Bank");
    m.addItem (24, "Library Location...");
    m.addItem (25, "Reset to Default Location", ! c.isLibraryRootDefault());
    m.addSeparator();
    m.addSectionHeader ("SAMPLES");
    m.addItem (6, "Link Folder...");
    m.addItem (7, "Redistribute", ctx.kitModel->sourceFolder.isNotEmpty());
    m.addItem (8, "Normalize Kit");
    m.addItem (9, "Find Missing Samples...", anyLayerMissing (*ctx.kitModel));
    m.addSeparator();

    juce::PopupMenu size;
    // Brought to percent to compare with the entries: a scale of 1.25 becomes 125.
    const float present = ctx.lookAndFeel->scale * 100.0f;
    // A size whose window would not fit the screen would put its title bar and close
    // button out of reach.
    const float largest = largestFittingScale ? largestFittingScale() : scales[6];
    for (int i = 0; i < 7; ++i)
    {
        // Rounded and not cut off, so a product just below 85 still reads 85.
        const int percent = juce::roundToInt (scales[i] * 100.0f);
        // The smallest size stays available even if nothing fits, so there is always one to pick.
        // With a largest scale of 1.3 the entries up to 125 % are enabled and 150 % is grey; the
        // small margin absorbs float error. The tick allows a distance below 2 points, far less
        // than the gap between entries, so no two are ticked.
        size.addItem (100 + i, juce::String (percent) + " %", i == 0 || scales[i] <= largest + 1.0e-4f,
                      std::abs (present - (float) percent) < 2.0f);
    }
    m.addSubMenu ("UI Size", size);
    m.addSubMenu ("Quality", qualityMenu());
    m.addItem (10, "About Tamberlo Max");
    return m;
}

void MainView::showMenuAt (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen)
{
    // The view can vanish while the menu is open or before the deferred step runs, hence a check
    // at both points. Callers rely on this when their chosen handler captures a plain this.
    juce::Component::SafePointer<MainView> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safe, chosen = std::move (chosen)] (int id)
                        {
                            if (safe != nullptr)
                                Dialogs::afterMenu (*safe, [safe, chosen, id]
                                {
                                    // afterMenu runs even for a menu that was dismissed; just the
                                    // handler is left out for id 0.
                                    if (safe != nullptr && id != 0)
                                        chosen (id);
                                });
                        });
}

void MainView::showMainMenu()
{
    showMenuAt (mainMenu(), header.menuButton, [this] (int id) { mainMenuResult (id); });
}

void MainView::mainMenuResult (int id)
{
    auto& c = *ctx.controller;
    // The questions and choosers below answer later, so their callbacks use this pointer and not
    // this.
    juce::Component::SafePointer<MainView> safe (this);

    switch (id)
    {
        case 1: confirmDiscard ("start a new kit", [safe] { if (safe != nullptr) safe->ctx.controller->newKit(); }); break;
        case 2: confirmDiscard ("open another kit", [safe] { if (safe != nullptr) safe->openKitDialog(); }); break;
        // A false result from saveKit leads to the dialog, where the user picks a file.
        case 3: if (! c.saveKit()) saveKitAsDialog(); break;
        case 4: saveKitAsDialog(); break;
        case 5:
            chooseFolder ("Export the kit with its samples into this folder", [safe] (const juce::File& folder)
            {
                // The kit's name is read when the folder has been chosen, not when the dialog was
                // opened.
                if (safe != nullptr)
                    safe->ctx.controller->exportKitWithSamples (folder, safe->ctx.kitModel->name);
            });
            break;
        case 6: if (ctx.linkFolder) ctx.linkFolder(); break;
        case 7: c.redistribute(); break;
        case 8: c.normalizeKit(); break;
        case 9:
            chooseFolder ("Folder to search for the missing samples", [safe] (const juce::File& folder)
            {
                if (safe != nullptr)
                    safe->findMissingIn (folder);
            });
            break;
        case 10: showAbout(); break;
        case 20: showLibraryAt ({}); break;
        case 21: showSaveToBank ({}); break;
        case 22: startImportFlow(); break;
        case 23: c.restoreFactoryBank(); break;
        case 24: chooseLibraryLocation(); break;
        case 25: c.resetLibraryLocation(); break;
        default:
            // The bounds must follow the loop in mainMenu: id 104 gives scales[4], which is 1.5.
            // The view does not resize itself but passes the scale to onScaleChosen.
            if (id >= 100 && id <= 106)
            {
                if (onScaleChosen)
                    onScaleChosen (scales[id - 100]);
            }
            else if (id >= 200 && id <= 204)
            {
                qualityMenuResult (id);
            }
            break;
    }
}

void MainView::findMissingIn (const juce::File& folder)
{
    auto& c = *ctx.controller;
    // A path that is not a folder ends in an error message and starts no search.
    if (folder.isDirectory())
        c.resolveMissing ({ folder }, true, "Searching " + folder.getFileName());
    else
        c.setStatus (KitController::StatusMessage::Error, "Folder not found: " + folder.getFullPathName());
}

void MainView::showAbout()
{
    Dialogs::Request r;
    r.icon = juce::MessageBoxIconType::InfoIcon;
    r.title = "Tamberlo Max 0.2.1";
    r.message = "Drum sampler and drum synth by Ostrova Audio.\n\nDrop a folder on LINK FOLDER: the samples are placed "
                "on the pads automatically. Every pad plays samples or one of 8 drum synths.";
    r.buttons = { "OK" };
    Dialogs::show (*this, r, nullptr);
}

//==============================================================================
void MainView::openKitDialog()
{
    launchChooser ("Open Kit", ctx.controller->getKitDirectory(), "*.rmkit",
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::Array<juce::File>& files)
                   {
                       // The list is empty after a cancel, and a path that is no existing file is
                       // ignored.
                       if (! files.isEmpty() && files[0].existsAsFile())
                           ctx.controller->openKit (files[0]);
                   });
}

void MainView::saveKitAsDialog()
{
    // A kit name may hold characters that a file name may not: "Kick/Snare" is suggested as
    // "KickSnare.rmkit".
    const auto start = ctx.controller->getKitDirectory().getChildFile (
        juce::File::createLegalFileName (ctx.kitModel->name) + ".rmkit");
    launchChooser ("Save Kit As", start, "*.rmkit",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                   [this] (const juce::Array<juce::File>& files)
                   {
                       if (! files.isEmpty() && files[0] != juce::File())
                           saveKitAsChosen (files[0]);
                   });
}

void MainView::saveKitAsChosen (const juce::File& chosen)
{
    auto& c = *ctx.controller;
    // The first try forbids replacing. Each outcome other than targetExists ends here, since just
    // that one needs a question to the user.
    if (c.saveKitTo (chosen, false) != KitController::SaveOutcome::targetExists)
        return;

    // The dialog asked about the name typed; the kit goes under the adjusted name, where
    // another file lies.
    const auto target = KitController::saveTargetFor (chosen);
    juce::Component::SafePointer<MainView> safe (this);
    confirm ("Replace kit file",
             "\"" + target.getFileName() + "\" already exists in \"" + target.getParentDirectory().getFileName()
                 + "\". Replace it?",
             "Replace", [safe, chosen]
             {
                 // The chosen file is passed again, not the adjusted target, this time with leave
                 // to replace.
                 if (safe != nullptr)
                     safe->ctx.controller->saveKitTo (chosen, true);
             });
}

//==============================================================================
juce::PopupMenu MainView::qualityMenu()
{
    // Read once, so that the ticks and the item for new instances agree even if the atomic changes
    // meanwhile.
    const int level = processor.qualityLevel.load();
    const auto levelName = qualityName (level);
    juce::PopupMenu m;
    m.setLookAndFeel (ctx.lookAndFeel);
    m.addItem (200, "Eco", true, level == 0);
    m.addItem (201, "Standard", true, level == 1);
    m.addItem (202, "Studio", true, level == 2);
    m.addSeparator();
    // Greyed when the present level already is the default.
    m.addItem (203, "Use " + levelName + " for New Instances", level != (int) ctx.controller->getDefaultQuality());
    m.addSeparator();
    m.addItem (204, "Render in Studio Quality", true, processor.renderInStudio.load());
    return m;
}

void MainView::showQualityMenu()
{
    showMenuAt (qualityMenu(), header.qualityButton, [this] (int id) { qualityMenuResult (id); });
}

void MainView::qualityMenuResult (int id)
{
    auto& c = *ctx.controller;
    // The level is the id less 200, so 202 gives level 2. Item 203 uses the level in force at the
    // time of the choice, not the one in its label.
    if (id >= 200 && id <= 202)
        c.setQualityLevel ((QualityLevel) (id - 200));
    else if (id == 203)
        c.setDefaultQuality ((QualityLevel) processor.qualityLevel.load());
    else if (id == 204)
        c.setRenderInStudio (! processor.renderInStudio.load());
}
}
