/*
 * Lets the user store the current kit in a bank of the library: choose the bank, type a name,
 * decide whether the samples are copied, then save. A change of these inputs runs refresh, which
 * works out the info text, the name clash and the enabled buttons, and skips that work while its
 * signature stays the same. save hands the inputs to the controller and then either closes the
 * fields or forces a refresh. The bank menu is asynchronous; its answer arrives in bankMenuResult,
 * which sets `bank`. While a kit of that name exists, SAVE is off and REPLACE and KEEP BOTH appear
 * in a panel of another height.
 */
#include "ui/library/SaveBankPanel.h"

#include "app/library/KitLibrary.h"
#include "ui/library/LibraryStyle.h"
#include "ui/widgets/Dialogs.h"

#include <set>

namespace rmx::ui
{
namespace
{
    // The target bank is kept as plain text, and this one word, in upper or lower case, stands for
    // no bank. Compare through this function rather than with ==.
    bool isUnsorted (const juce::String& bank) { return bank.equalsIgnoreCase ("Unsorted"); }
}

SaveBankPanel::SaveBankPanel (UiContext& c, LibraryHost& h)
    : bankButton ({}),
      copyButton ("COPY SAMPLES INTO THE BANK", RmxButton::switchDot, col::mint),
      cancelButton ("CANCEL"),
      saveButton ("SAVE"),
      replaceButton ("REPLACE"),
      keepBothButton ("KEEP BOTH"),
      closeButton ({}, RmxButton::iconOnly),
      ctx (c),
      host (h)
{
    setComponentID ("saveBank");

    bankButton.icon = RmxLookAndFeel::folder;
    closeButton.icon = RmxLookAndFeel::cross;
    copyButton.setClickingTogglesState (true);

    describe (bankButton, "saveBank.bank", "Bank", "The bank the kit goes into; click to choose another or a new one.");
    describe (nameField, "saveBank.name", "Kit name", "Name of the kit in the bank; characters a file name cannot have are replaced.");
    describe (copyButton, "saveBank.copy", "Copy samples into the bank",
              "On: the samples are copied into the kit's folder, so the kit keeps working when the originals move. Off: "
              "only the kit file, it refers to the samples where they are.");
    describe (cancelButton, "saveBank.cancel", "Cancel", "Closes without saving.");
    describe (saveButton, "saveBank.save", "Save", "Saves the kit into the bank (Return).");
    describe (replaceButton, "saveBank.replace", "Replace", "Replaces the kit of that name; the old one goes to the Trash.");
    describe (keepBothButton, "saveBank.keepBoth", "Keep both", "Saves under the next free name with a number, the old kit stays.");
    describe (closeButton, "saveBank.close", "Close", "Closes without saving (Escape).");

    addButtons (*this, { &bankButton, &copyButton, &cancelButton, &saveButton, &replaceButton, &keepBothButton, &closeButton }, true);
    addAndMakeVisible (nameField);
    nameField.setMultiLine (false);
    styleEditor (nameField, ctx, "Kit name");

    nameField.onTextChange = [this] { refresh(); };
    // Return calls save directly, whatever the state of the SAVE button, so save has its own check
    // for an empty name.
    nameField.onReturnKey = [this] { save (KitController::IfExists::ask); };
    nameField.onEscapeKey = [this] { host.closeLibraryFields(); };
    copyButton.onClick = [this] { refresh(); };
    bankButton.onClick = [this] { showBankMenu(); };
    cancelButton.onClick = [this] { host.closeLibraryFields(); };
    closeButton.onClick = [this] { host.closeLibraryFields(); };
    saveButton.onClick = [this] { save (KitController::IfExists::ask); };
    replaceButton.onClick = [this] { save (KitController::IfExists::replace); };
    keepBothButton.onClick = [this] { save (KitController::IfExists::keepBoth); };
}

SaveBankPanel::~SaveBankPanel() = default;

//==============================================================================
void SaveBankPanel::resized()
{
    const int W = getWidth();
    auto area = getLocalBounds().reduced (22, 16);

    auto title = takeTop (area, 32);
    closeButton.setBounds (takeRight (title, 34).withSizeKeepingCentre (32, 30));
    titleArea = title;

    takeTop (area, 12);
    auto bankRow = takeTop (area, 36);
    bankLabelArea = bankRow.removeFromLeft (juce::jmin (110, bankRow.getWidth()));
    bankButton.setBounds (bankRow);

    takeTop (area, 10);
    auto nameRow = takeTop (area, 36);
    nameLabelArea = nameRow.removeFromLeft (juce::jmin (110, nameRow.getWidth()));
    nameField.setBounds (nameRow);

    takeTop (area, 12);
    auto copyRow = takeTop (area, 32);
    // 132 is the margin of 22 plus the label column of 110, so the switch, the info and the
    // question line up with the bank button and the name field.
    copyButton.setBounds (132, copyRow.getY(), 300, copyRow.getHeight());

    takeTop (area, 6);
    // In a panel 600 wide this is 556 - 110 = 446, and 132 + 446 = 578 ends at the right margin.
    // jmax keeps a narrow panel from giving a negative width.
    const int infoWidth = juce::jmax (W - 44, 110) - 110;
    const auto info = takeTop (area, 40);
    infoArea = { 132, info.getY(), infoWidth, info.getHeight() };

    auto buttons = takeBottom (area, 36);
    saveButton.setBounds (takeRight (buttons, 130));
    takeRight (buttons, 10);
    cancelButton.setBounds (takeRight (buttons, 110));

    takeBottom (area, 8);
    auto choice = takeBottom (area, 34);
    keepBothButton.setBounds (saveButton.getX(), choice.getY(), saveButton.getWidth(), choice.getHeight());
    replaceButton.setBounds (cancelButton.getX(), choice.getY(), cancelButton.getWidth(), choice.getHeight());

    // Gets what is left once the rows at the top and bottom are taken, so it has to come last.
    questionArea = { 132, area.getY(), infoWidth, area.getHeight() };
}

void SaveBankPanel::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    paintLibraryPanel (g, getLocalBounds());
    paintPanelTitle (g, lf, titleArea, "SAVE TO BANK", col::accent);

    g.setColour (col::textLo);
    lf.drawFitted (g, "BANK", bankLabelArea.toFloat(), juce::Justification::centredLeft, 12.0f, "Demi Bold", 0.14f);
    lf.drawFitted (g, "KIT NAME", nameLabelArea.toFloat(), juce::Justification::centredLeft, 12.0f, "Demi Bold", 0.14f);

    g.setColour (warning ? col::danger : col::textMid);
    lf.drawName (g, infoText, infoArea.toFloat(), juce::Justification::topLeft, 13.0f, "Medium", 2);

    if (nameExists)
    {
        g.setColour (col::warning);
        lf.drawName (g, question, questionArea.toFloat(), juce::Justification::centredLeft, 13.0f, "Medium", 2);
    }
}

//==============================================================================
void SaveBankPanel::refresh()
{
    auto& controller = *ctx.controller;
    auto& model = *ctx.kitModel;
    const auto n = KitLibrary::legalName (nameField.getText());
    const bool copy = copyButton.getToggleState();
    const bool reachable = controller.isLibraryReachable();
    const bool moving = controller.isLibraryMoving();

    int missing = 0, unreadable = 0;
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
        {
            missing += model.layers[p][l].missing ? 1 : 0;
            unreadable += model.layers[p][l].unreadable ? 1 : 0;
        }

    // The address of the listing stands for its content: when the library is read again into a new
    // object, the panel checks anew whether the name is taken, even if no input changed.
    const auto sig = bank + "|" + n + "|" + (copy ? "1" : "0") + "|" + model.kitFile.getFullPathName() + "|"
                   + (reachable ? "1" : "0") + (moving ? "1" : "0") + "|"
                   + juce::String ((juce::int64) (juce::pointer_sized_int) controller.library.get()) + "|" + juce::String (missing)
                   + "|" + juce::String (unreadable);
    // Has to stay ahead of the scan below, which can ask the disk for file sizes: refresh runs at
    // each change of the name.
    if (sig == signature)
        return;
    signature = sig;

    const auto caption = isUnsorted (bank) ? juce::String ("Unsorted (no bank)") : bank;
    if (bankButton.getButtonText() != caption)
        bankButton.setButtonText (caption);

    // The samples the save would write, each distinct file once.
    std::set<juce::String> paths, notAudioPaths;
    int samples = 0, missingCount = 0;
    juce::int64 bytes = 0;
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
        {
            const auto& layer = model.layers[p][l];
            const auto& path = layer.file.path;
            // Without a path, a relative path or a loaded sample still makes the layer count as
            // missing; a layer with none of these is just empty.
            if (path.isEmpty())
            {
                if (layer.file.relativePath.isNotEmpty() || layer.sample != nullptr)
                    ++missingCount;
                continue;
            }
            // juce::File needs an absolute path, so other paths are dropped here, before getSize
            // can be reached. A layer that is both missing and unreadable counts as missing only.
            if (layer.missing || ! (path.startsWithChar ('/') || path.startsWithChar ('~')))
            {
                ++missingCount;
                continue;
            }
            if (layer.unreadable)
            {
                notAudioPaths.insert (path);   // no sample: the save leaves it out
                continue;
            }
            // insert tells whether the path is new: one file of 2 MB used on three layers counts
            // as 1 sample and 2 MB.
            if (paths.insert (path).second)
            {
                ++samples;
                bytes += layer.file.size > 0 ? layer.file.size : juce::jmax ((juce::int64) 0, juce::File (path).getSize());
            }
        }

    const auto root = controller.getLibraryRoot();
    warning = false;
    const bool canSave = reachable && ! moving;
    // A library that is not reachable may be on a disk that does not answer: it is not
    // looked at then.
    const auto freeSpace = canSave ? KitLibrary::freeBytes (root) : (juce::int64) 0;
    // Only a save that copies needs room for the samples. An empty text means that there is no
    // problem or that nothing was checked.
    const auto spaceProblem = canSave && copy ? KitLibrary::checkSpace (root, bytes) : juce::String();

    if (! canSave)
    {
        // The order decides which reason is shown: a move in progress first, then a root that is
        // not known, and only with a known root the message that names its path.
        infoText = moving ? "The kit library is being moved: saving is possible again when it is done."
                 : ! controller.isLibraryRootKnown() ? controller.libraryWriteProblem() + " (saving to the library is off until the settings can be read)"
                          : "The kit library is not reachable (" + root.getFullPathName() + "): saving is off until it is back.";
        warning = true;
    }
    else if (copy)
    {
        if (spaceProblem.isNotEmpty())
        {
            infoText = spaceProblem;
            warning = true;
        }
        else
        {
            infoText = KitController::plural (samples, "sample", "samples") + ", " + KitLibrary::sizeText (bytes)
                     + " to copy  -  " + KitLibrary::sizeText (freeSpace) + " free";
        }
    }
    else
    {
        infoText = "Only the kit file is written; it refers to its " + KitController::plural (samples, "sample", "samples")
                 + " where they are now.";
    }

    if (missingCount > 0)
        infoText << "  (" << KitController::plural (missingCount, "missing sample is", "missing samples are") << " left out)";

    if (! notAudioPaths.empty())
        infoText << "  (" << KitController::plural ((int) notAudioPaths.size(), "not-audio file is", "not-audio files are")
                 << " left out)";

    const auto bankDir = KitLibrary::bankFolder (root, bank);
    // The typed text is tested, not n, so an empty field raises no question whatever legalName
    // makes of it. While saving is off, kitExists is not called at all.
    nameExists = canSave && nameField.getText().trim().isNotEmpty() && KitLibrary::kitExists (bankDir, n, {});
    question = nameExists ? quoted (n) + " already exists in this bank. Replace it (the old kit goes to the Trash) or keep both as "
                                + quoted (KitLibrary::uniqueKitName (bankDir, n)) + "?"
                          : juce::String();

    replaceButton.setVisible (nameExists);
    keepBothButton.setVisible (nameExists);

    const int wanted = nameExists ? questionHeight : plainHeight;
    // The top left corner stays and the panel grows or shrinks downwards. setBounds runs resized
    // at once, which places the buttons for the new height. A height of 0 means there is no layout
    // yet to adjust.
    if (getHeight() > 0 && getHeight() != wanted)
        setBounds (getX(), getY(), getWidth(), wanted);

    const bool spaceOk = ! copy || spaceProblem.isEmpty();
    // A taken name turns SAVE off, so the user has to pick one of the other two buttons. Those
    // need no name test: they are visible only with nameExists, which requires a name.
    saveButton.setEnabled (canSave && ! nameExists && nameField.getText().trim().isNotEmpty() && spaceOk);
    replaceButton.setEnabled (canSave && spaceOk);
    keepBothButton.setEnabled (replaceButton.isEnabled());
    repaint();
}

void SaveBankPanel::save (KitController::IfExists ifExists)
{
    if (nameField.getText().trim().isEmpty())
        return;

    if (ctx.controller->saveToBank (nameField.getText(), bank, copyButton.getToggleState(), ifExists))
    {
        host.closeLibraryFields();
        return;
    }

    // The inputs are the same as before the failed save, so without this refresh could stop at its
    // signature and not show a kit that has turned up on the disk since.
    signature.clear();
    refresh();
}

//==============================================================================
juce::StringArray SaveBankPanel::menuBanks() const
{
    // Without a listing only the present target can be returned. The unsorted entry is left out
    // because showBankMenu adds it as an item of its own.
    juce::StringArray names;
    if (const auto listing = ctx.controller->library)
        for (const auto& b : listing->banks)
            if (! b.isUnsorted)
                names.add (b.name);

    // The present target is always listed, also a new bank not made yet.
    if (! isUnsorted (bank) && ! names.contains (bank, true) && bank.isNotEmpty())
        names.insert (0, bank);
    return names;
}

void SaveBankPanel::showBankMenu()
{
    const auto names = menuBanks();

    juce::PopupMenu menu;
    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice, which
    // bankMenuResult ignores. With the banks Drums and Loops, 1 is Drums and 2 is Loops.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i], true, names[i].equalsIgnoreCase (bank));
    menu.addSeparator();
    menu.addItem (1000, "Unsorted (no bank)", true, isUnsorted (bank));
    menu.addSeparator();
    menu.addItem (2000, "New Bank...");
    menu.setLookAndFeel (ctx.lookAndFeel);

    juce::Component::SafePointer<SaveBankPanel> safe (this);
    // The names are captured by value, so the result is looked up in the list that was shown, even
    // if the library has been read again meanwhile. The panel may be gone when either callback
    // runs, hence the two checks.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&bankButton), [safe, names] (int result)
    {
        if (safe != nullptr)
            Dialogs::afterMenu (*safe, [safe, result, names]
            {
                if (safe != nullptr)
                    safe->bankMenuResult (result, names);
            });
    });
}

void SaveBankPanel::bankMenuResult (int result, const juce::StringArray& names)
{
    if (result >= 1 && result <= names.size())
    {
        bank = names[result - 1];
        refresh();
    }
    else if (result == 1000)
    {
        bank = "Unsorted";
        refresh();
    }
    else if (result == 2000)
    {
        juce::Component::SafePointer<SaveBankPanel> safe (this);
        host.editTextAt (*this, bankButton.getBounds(), "New Bank", [safe] (const juce::String& text)
        {
            if (safe != nullptr && text.trim().isNotEmpty())
            {
                // No folder is made here: the name only becomes the target, and menuBanks puts it
                // first until the listing has it.
                safe->bank = KitLibrary::legalName (text);
                safe->refresh();
            }
        });
    }
}
}
