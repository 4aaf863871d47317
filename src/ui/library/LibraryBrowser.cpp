/*
 * Shows the kit library as a list of banks beside a list of kits, searches across all banks and
 * loads the kit that is clicked or reached by key. The controller publishes the library as a
 * listing that is only read here: refresh() turns it into bank rows and settles the selected bank,
 * then updateKitList() fills kitRows and the kit list from that bank or from the search. Clicks,
 * Return and the arrow keys all end in loadRow(), which lets the host ask about unsaved changes
 * first. When the listing says that the library is not reachable, the lists give way to a message
 * with buttons for getting it back.
 */
#include "ui/library/LibraryBrowser.h"

#include "app/controller/KitController.h"
#include "app/library/KitLibrary.h"
#include "model/KitModel.h"
#include "platform/ShowInFolder.h"
#include "ui/library/LibraryStyle.h"

namespace rmx::ui
{
namespace
{
    /** Cuts a folded query at blanks; a stretch in double quotes is one token. Tokens
        without any non-blank character are dropped. */
    juce::StringArray searchTokens (const juce::String& folded)
    {
        juce::StringArray tokens;
        juce::String current;
        bool inQuotes = false;

        // Ends the current token. The trim is only a test: the token is added with its blanks, so
        // a quoted stretch that starts with a blank matches only where a blank stands in the text.
        auto flush = [&]
        {
            if (current.trim().isNotEmpty())
                tokens.add (current);
            current.clear();
        };

        // Walks whole characters, not bytes, so names with accents or other scripts stay intact.
        for (auto p = folded.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c == '"')
            {
                // A quote ends the token before it whether it opens or closes, so ab"c d"e gives
                // the tokens ab, c d and e. A quote that is never closed takes the rest of the
                // query as one token, which keeps the search useful while the user is still typing
                // the phrase.
                flush();
                inQuotes = ! inQuotes;
            }
            else if (c == ' ' && ! inQuotes)
            {
                flush();
            }
            else
            {
                current += juce::String::charToString (c);
            }
        }

        flush();
        return tokens;
    }


    constexpr const char* bankListHelp =
        "The banks of the kit library with their number of kits. Right click: Rename, Show in Folder, Delete.";
    constexpr const char* kitListHelp = "Click a kit to load it (up / down keys step through the list). Right click: "
                                        "Rename, Duplicate, Move to Bank, Show in Folder, Delete.";
}

LibraryBrowser::LibraryBrowser (UiContext& c, LibraryHost& h)
    : bankList (c, "Banks", bankListHelp),
      kitList (c, "Kits", kitListHelp),
      closeButton ({}, RmxButton::iconOnly),
      newBankButton ("NEW BANK"),
      importButton ("IMPORT FOLDER AS BANK..."),
      saveHereButton ("SAVE CURRENT KIT HERE"),
      revealButton ("SHOW IN FOLDER"),
      locationButton ("LIBRARY LOCATION..."),
      retryButton ("TRY AGAIN"),
      offlineLocationButton ("LIBRARY LOCATION..."),
      defaultLocationButton ("USE DEFAULT LOCATION"),
      ctx (c),
      host (h)
{
    setComponentID ("library");
    setWantsKeyboardFocus (true);

    closeButton.icon = RmxLookAndFeel::cross;
    describe (closeButton, "library.close", "Close library", "Closes the kit library (Escape).");
    describe (newBankButton, "library.newBank", "New bank", "Creates an empty bank (a folder in the library).");
    describe (importButton, "library.import", "Import folder as bank",
              "Turns a folder of kit folders into a bank in one go: every subfolder becomes a kit, with a preview first.");
    describe (saveHereButton, "library.saveHere", "Save current kit here",
              "Saves the loaded kit into the selected bank (with its samples, if you like).");
    describe (revealButton, "library.reveal", "Show in folder", "Shows the library folder in the file manager.");
    describe (locationButton, "library.location", "Library location",
              "Puts the whole library (with the factory bank) in another folder, e.g. on an SSD: move it there or use a "
              "folder as it is.");
    describe (retryButton, "library.retry", "Try again",
              "Looks for the library folder again (after connecting the disk or fixing the folder).");
    describe (offlineLocationButton, "library.offlineLocation", "Library location",
              "Chooses another folder for the library (move it there or use a folder as it is).");
    describe (defaultLocationButton, "library.useDefault", "Use default location",
              "Goes back to Documents / TamberloMax / Kits; nothing is moved.");
    describe (bankList, "library.banks", "Banks", bankListHelp);
    describe (kitList, "library.kits", "Kits", kitListHelp);
    describe (searchField, "library.search", "Search", "Filters the kits of all banks by name; bank names count too. Escape clears it.");

    addButtons (*this, { &closeButton, &newBankButton, &importButton, &saveHereButton, &revealButton, &locationButton }, true);
    addButtons (*this, { &retryButton, &offlineLocationButton, &defaultLocationButton }, false);

    addAndMakeVisible (bankList);
    addAndMakeVisible (kitList);
    addAndMakeVisible (searchField);
    searchField.setMultiLine (false);
    styleEditor (searchField, ctx, "Search all banks");

    // The browser listens for keys on the search field as well as on itself. Key listeners are
    // asked before the component they are attached to, so the arrow keys step through the kit list
    // while the cursor stays in the field. Both registrations are taken back in the destructor.
    searchField.addKeyListener (this);
    addKeyListener (this);

    searchField.onTextChange = [this] { updateKitList(); };
    searchField.onReturnKey = [this]
    {
        // Return loads the selected kit, or else the first row that is not a header, so typing a
        // name and pressing Return is enough. With no rows at all the index stays -1, which
        // loadRow() ignores.
        int row = kitList.selected;
        if (row < 0)
            for (int i = 0; i < (int) kitList.rows.size() && row < 0; ++i)
                if (! kitList.rows[(size_t) i].header)
                    row = i;
        loadRow (row);
    };
    searchField.onEscapeKey = [this]
    {
        // The first Escape empties the search, the next one closes the library. The kit list is
        // rebuilt by hand below because clearSearch() sends no text change.
        if (searchField.getText().isNotEmpty())
            clearSearch();
        else
            host.closeLibraryFields();
        updateKitList();
    };

    closeButton.onClick = [this] { host.closeLibraryFields(); };
    newBankButton.onClick = [this] { newBank(); };
    importButton.onClick = [this] { host.startImportFlow(); };
    saveHereButton.onClick = [this] { host.showSaveToBank (selectedBank); };
    revealButton.onClick = [this]
    {
        const auto root = ctx.controller->getLibraryRoot();
        // A root that is not there cannot be shown; the library is read again instead, so that the
        // view catches up with the disk.
        if (root.isDirectory())
            ShowInFolder::show (root);
        else
            ctx.controller->refreshLibrary();
    };
    locationButton.onClick = [this] { host.chooseLibraryLocation(); };
    offlineLocationButton.onClick = [this] { host.chooseLibraryLocation(); };
    retryButton.onClick = [this]
    {
        ctx.controller->pollLibraryLocation (true);
        ctx.controller->refreshLibrary();
    };
    defaultLocationButton.onClick = [this] { ctx.controller->resetLibraryLocation(); };

    bankList.onSelect = [this] (int i)
    {
        // The index is valid for bankNames because refresh() fills it in step with the bank rows,
        // and that list has no headers. Choosing a bank also ends a search, since its results come
        // from all banks and would hide the chosen one.
        if (i < 0 || i >= (int) bankNames.size())
            return;
        selectedBank = bankNames[(size_t) i];
        if (searchField.getText().isNotEmpty())
            clearSearch();
        updateKitList();
    };
    bankList.onMenu = [this] (int row, juce::Point<int> p) { showBankMenu (row, p); };
    kitList.onSelect = [this] (int i) { loadRow (i); };
    kitList.onMenu = [this] (int row, juce::Point<int> p)
    {
        if (row >= 0 && row < (int) kitRows.size())
            showKitMenu (row, p);
    };
}

LibraryBrowser::~LibraryBrowser()
{
    searchField.removeKeyListener (this);
    removeKeyListener (this);
}

//==============================================================================
std::shared_ptr<const LibraryListing> LibraryBrowser::listing() const { return ctx.controller->library; }

// No listing yet counts as reachable, so the message about a missing library does not flash up
// before the first read is through.
bool LibraryBrowser::isReachable() const
{
    const auto l = listing();
    return l == nullptr || l->reachable;
}

bool LibraryBrowser::atDefaultPlace() const { return ctx.controller->isLibraryRootDefault(); }

juce::String LibraryBrowser::placeText() const
{
    if (ctx.controller->isLibraryRootKnown())
        return ctx.controller->getLibraryRoot().getFullPathName();

    // The folder that stands in for an unknown root is not the user's: name the reason.
    const auto l = listing();
    return l != nullptr ? l->error : juce::String();
}

// A kit that is still loading counts before the one that is open. The selection in the list
// therefore moves to the new kit at once instead of waiting for the load to end.
juce::String LibraryBrowser::currentKitFile() const
{
    const auto& pending = ctx.controller->loadingLibraryKit;
    return pending != juce::File() ? pending.getFullPathName() : ctx.kitModel->kitFile.getFullPathName();
}

// Empties the field without a change callback, so the caller has to bring the kit list up to date
// itself, through updateKitList() or refresh().
void LibraryBrowser::clearSearch()
{
    searchField.setText ({}, false);   // unlike clear(), setText also drops the undo history
    searchField.repaint();
}

//==============================================================================
void LibraryBrowser::resized()
{
    const int W = getWidth();
    auto area = getLocalBounds().reduced (20, 14);

    auto title = takeTop (area, 34);
    closeButton.setBounds (takeRight (title, 34).withSizeKeepingCentre (32, 30));
    titleArea = title;

    takeTop (area, 10);
    searchField.setBounds (takeTop (area, 36));
    takeTop (area, 12);

    // The bottom rows are cut off before the lists, which then share whatever height is left.
    // Within a row the order of the cuts is the order from the edge inwards, and a cut whose
    // result is dropped is a gap.
    auto bottom = takeBottom (area, 30);
    locationButton.setBounds (takeRight (bottom, 196));
    takeRight (bottom, 8);
    revealButton.setBounds (takeRight (bottom, 172));
    takeRight (bottom, 14);
    libraryArea = bottom;

    takeBottom (area, 10);
    auto actions = takeBottom (area, 36);
    newBankButton.setBounds (takeLeft (actions, 128));
    takeLeft (actions, 10);
    importButton.setBounds (takeLeft (actions, 250));
    saveHereButton.setBounds (takeRight (actions, 236));

    takeBottom (area, 12);
    auto banks = takeLeft (area, 290);
    takeLeft (area, 14);
    banksHeaderArea = takeTop (banks, 22);
    takeTop (banks, 4);
    bankList.setBounds (banks);
    kitsHeaderArea = takeTop (area, 22);
    takeTop (area, 4);
    kitList.setBounds (area);

    offlineArea = { 60, 170, juce::jmax (W - 120, 0), 160 };
    const bool atDefault = atDefaultPlace();
    // Centres the offline buttons as one group. At the default location these are two, 150 + 12 +
    // 210 = 372 wide; otherwise a third one adds 12 + 236, which makes 620. In a panel 1000 wide
    // the group of three starts at 190 and ends at 810.
    const int x = (W - (atDefault ? 372 : 620)) / 2;
    const int y = offlineArea.getBottom() + 16;
    retryButton.setBounds (x, y, 150, 38);
    offlineLocationButton.setBounds (x + 162, y, 210, 38);
    if (atDefault)
        defaultLocationButton.setBounds (x + 372, y, 0, 38);
    else
        defaultLocationButton.setBounds (x + 384, y, 236, 38);

    // When the library is not reachable the location button in the corner is hidden, so the show
    // button moves to its right edge. The layout thus depends on the listing too, not only on the
    // size.
    if (const auto l = listing(); l != nullptr && ! l->reachable)
        revealButton.setBounds (locationButton.getRight() - 172, locationButton.getY(), 172, locationButton.getHeight());
}

juce::String LibraryBrowser::countsText() const
{
    const auto l = listing();
    if (l == nullptr || ! l->reachable)
        return {};

    int kits = 0;
    for (const auto& b : l->banks)
        kits += (int) b.kits.size();
    return KitController::plural ((int) l->banks.size(), "bank", "banks") + ", " + KitController::plural (kits, "kit", "kits");
}

juce::String LibraryBrowser::kitsHeaderText() const
{
    // Trimmed in the same way as in updateKitList(), so a field with nothing but blanks counts as
    // no search in both places. The row count equals the number of hits because the kit list holds
    // no header rows.
    if (searchField.getText().trim().isNotEmpty())
        return "SEARCH RESULTS  " + juce::String ((int) kitList.rows.size()) + " IN ALL BANKS";
    if (selectedBank.isNotEmpty())
        return "KITS IN " + selectedBank.toUpperCase();
    return "KITS";
}

void LibraryBrowser::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    paintLibraryPanel (g, getLocalBounds());

    // The title gets at most 130 pixels; the counts start 8 pixels after it and end 8 before the
    // close button's area.
    const int tw = juce::jmin (titleArea.getWidth(), 130);
    paintPanelTitle (g, lf, titleArea.withWidth (tw), "KIT LIBRARY", col::accent);

    const auto counts = countsText();
    if (counts.isNotEmpty())
    {
        g.setColour (col::textLo);
        lf.drawFitted (g, counts,
                       juce::Rectangle<int> (titleArea.getX() + tw + 8, titleArea.getY(),
                                             juce::jmax (titleArea.getWidth() - tw - 16, 0), titleArea.getHeight())
                           .toFloat(),
                       juce::Justification::centredLeft, 12.0f, "Medium", 0.0f);
    }

    const bool atDefault = atDefaultPlace();
    const bool reachable = isReachable();
    auto lib = libraryArea.toFloat();
    g.setColour (col::textLo);
    lf.drawFitted (g, atDefault ? "LIBRARY" : "LIBRARY (CHOSEN)", lib.removeFromTop (juce::jmin (lib.getHeight(), 13.0f)),
                   juce::Justification::topLeft, 10.0f, "Demi Bold", 0.12f);
    const auto& problem = ctx.controller->factoryProblem;
    // A problem with the factory bank takes the place of the folder's path, but only while the
    // library can be reached; otherwise the path or the reason matters more.
    g.setColour (problem.isNotEmpty() && reachable ? col::warning : col::textMid);
    lf.drawName (g, problem.isNotEmpty() && reachable ? problem : placeText(), lib,
                 juce::Justification::centredLeft, 12.0f, "Medium", 1);

    if (reachable)
    {
        g.setColour (col::textLo);
        lf.drawFitted (g, "BANKS", banksHeaderArea.toFloat(), juce::Justification::bottomLeft, 11.5f, "Demi Bold", 0.14f);
        lf.drawName (g, kitsHeaderText(), kitsHeaderArea.toFloat(), juce::Justification::bottomLeft, 11.5f, "Demi Bold", 1);

        // Shown before the first listing and also while the reader is at work on a new one; in
        // that case the rows of the old listing stay usable below.
        if (listing() == nullptr || ctx.controller->libraryReader->isActive())
            lf.drawFitted (g, "reading...", kitsHeaderArea.toFloat(), juce::Justification::bottomRight, 11.5f, "Medium", 0.0f);
        return;
    }

    const auto o = offlineArea.toFloat();
    g.setColour (col::warning);
    lf.drawFitted (g, "The kit library is not reachable", o.withHeight (juce::jmin (o.getHeight(), 44.0f)),
                   juce::Justification::centred, 22.0f, "Demi Bold", 0.0f);
    g.setColour (col::textHi);
    lf.drawName (g, placeText(), { o.getX(), o.getY() + 44.0f, o.getWidth(), 30.0f },
                 juce::Justification::centred, 15.0f, "Demi Bold", 1);
    g.setColour (col::textMid);
    // The unknown root is tested first, because then there is no known folder that the other two
    // texts could speak about; placeText() above prints the reason instead of a path.
    lf.drawName (g,
                 ! ctx.controller->isLibraryRootKnown()
                     ? "The settings that name the library's folder cannot be read. Nothing is switched or created "
                       "elsewhere meanwhile, and saving to the library is off; the library comes back by itself once "
                       "the settings can be read."
                 : atDefault ? "Check that the folder can be created and read (if Kits is a link to another disk, connect that "
                               "disk). Nothing is saved anywhere else meanwhile."
                             : "Connect the disk with this folder and press TRY AGAIN (it also comes back by itself). Nothing is "
                               "switched or created elsewhere meanwhile, and saving to the library is off. Loaded kits keep "
                               "playing; pads whose samples are on that disk come back when it is there.",
                 { o.getX(), o.getY() + 82.0f, o.getWidth(), juce::jmax (o.getHeight() - 82.0f, 0.0f) },
                 juce::Justification::centredTop, 14.0f, "Medium", 4);
}

//==============================================================================
void LibraryBrowser::refresh()
{
    const auto l = listing();
    const bool reachable = l == nullptr || l->reachable;
    const bool atDefault = atDefaultPlace();

    // Visibility is set before the early return below, so it is right on every call, even when the
    // lists need no rebuild.
    for (auto* c : std::initializer_list<juce::Component*> { &bankList, &kitList, &searchField, &newBankButton,
                                                             &importButton, &saveHereButton, &locationButton })
        c->setVisible (reachable);
    retryButton.setVisible (! reachable);
    offlineLocationButton.setVisible (! reachable);
    defaultLocationButton.setVisible (! reachable && ! atDefault);

    // Packs the two facts that resized() depends on into one number: 3 is reachable at the default
    // place, 0 is neither. The size does not change when the library goes offline or moves, so
    // JUCE would not call resized() by itself.
    const int key = (reachable ? 1 : 0) + 2 * (atDefault ? 1 : 0);
    if (key != layoutKey)
    {
        layoutKey = key;
        resized();
        repaint();
    }

    const auto kitFile = currentKitFile();
    // A null remembered listing always rebuilds (before the first read, and when forced).
    if (l != nullptr && l == seenListing && kitFile == seenKitFile && searchField.getText() == seenSearch)
        return;

    // Holding the listing keeps it alive, so a newer one cannot turn up at the same address and be
    // taken for this one.
    seenListing = l;
    seenKitFile = kitFile;
    bankNames.clear();

    std::vector<RowList::Row> rows;
    int toSelect = -1;
    const auto& openBank = ctx.kitModel->libraryBank;

    if (l != nullptr)
        for (const auto& bank : l->banks)
        {
            RowList::Row row;
            row.name = bank.name;
            row.detail = juce::String ((int) bank.kits.size());
            row.marked = openBank.isNotEmpty() && bank.name.equalsIgnoreCase (openBank);
            row.dim = bank.isUnsorted;
            row.help = "BANK " + bank.name + "  -  " + KitController::plural ((int) bank.kits.size(), "kit", "kits")
                     + (bank.isUnsorted ? " outside banks (kit files directly in the library folder)" : "")
                     + ". Right click: Rename, Show in Folder, Delete.";
            // Bank names are compared without regard to case, and the first match wins. The
            // position is taken before the push, so it is the index of the row about to be added.
            if (toSelect < 0 && bank.name.equalsIgnoreCase (selectedBank))
                toSelect = (int) rows.size();
            bankNames.push_back (bank.name);
            rows.push_back (std::move (row));
        }

    // After a bank is created, its name is selected although the current listing does not have it
    // yet. While that same listing is in use the selection is kept; without this, the fallback
    // below would jump to the first bank. The wait ends with the next listing, whether the bank is
    // in it or not, and choosing another bank ends it as well, because the names then differ.
    const bool awaiting = awaitedBank.isNotEmpty() && awaitedBank == selectedBank && l.get() == awaitedAfter;
    if (l.get() != awaitedAfter)
        awaitedBank.clear();

    if (toSelect < 0 && ! bankNames.empty() && ! awaiting)
    {
        // The selected bank is gone or none was chosen yet, so the first one takes its place.
        selectedBank = bankNames.front();
        toSelect = 0;
    }

    // A listing without any bank: no bank is shown, so none is named in the kit header.
    if (l != nullptr && bankNames.empty() && ! awaiting)
        selectedBank.clear();

    bankList.setRows (std::move (rows));
    bankList.selectRow (toSelect);

    const juce::String empty = reachable ? "No banks yet. Create one with NEW BANK or import a folder of kits." : "";
    if (bankList.emptyText != empty)
    {
        bankList.emptyText = empty;
        bankList.repaint();
    }

    // Has to come after the bank selection is settled, since without a search the kits are looked
    // up by selectedBank.
    updateKitList();
    repaint();
}

// Rebuilds the kit rows from the search or from the selected bank. kitRows and the rows of the
// list are filled in the same order, one for one, so that a row index from a click, a menu or a
// key can be used directly on kitRows.
void LibraryBrowser::updateKitList()
{
    // Recorded here, not in refresh(), so that a rebuild caused by typing is not repeated by the
    // next refresh().
    seenSearch = searchField.getText();
    kitRows.clear();
    const auto query = seenSearch.trim();
    const bool searching = query.isNotEmpty();
    const auto l = listing();
    int totalKits = 0;
    juce::String bankError;

    if (l != nullptr)
    {
        for (const auto& bank : l->banks)
            totalKits += (int) bank.kits.size();

        if (searching)
        {
            // The query and the names go through the same folding, otherwise the plain contains()
            // below could miss equal names.
            const auto tokens = searchTokens (KitLibrary::foldForSort (query));
            for (const auto& bank : l->banks)
                for (const auto& kit : bank.kits)
                {
                    // Bank and kit name form one text and each token may match anywhere in it. For
                    // bank jazz and kit dry room, the query room jazz finds the kit just as jazz
                    // room does. A query of quotes alone gives no tokens, so nothing is ruled out
                    // and all kits are listed.
                    const auto key = KitLibrary::foldForSort (kit.bank + " " + kit.name);
                    bool all = true;
                    for (const auto& t : tokens)
                        if (! key.contains (t))
                        {
                            all = false;
                            break;
                        }
                    if (all)
                        kitRows.push_back (kit);
                }
        }
        else
        {
            for (const auto& bank : l->banks)
                if (bank.name.equalsIgnoreCase (selectedBank))
                {
                    kitRows = bank.kits;
                    // The bank's own read error is kept, so that an empty list can name the reason
                    // instead of calling the bank empty.
                    bankError = bank.error;
                    break;
                }
        }
    }

    const auto openFile = ctx.kitModel->kitFile;
    const juce::File current (currentKitFile());
    std::vector<RowList::Row> rows;
    int toSelect = -1;

    for (const auto& kit : kitRows)
    {
        RowList::Row row;
        row.name = kit.name;
        row.detail = searching ? kit.bank : kit.isFolder ? "with samples" : kit.noSamples ? "synth" : "references";
        // The mark and the selection are two things: the mark stays on the kit that is open, the
        // selection below follows the kit that is being loaded. During a load they can sit on
        // different rows.
        row.marked = openFile != juce::File() && kit.file.getFullPathName().equalsIgnoreCase (openFile.getFullPathName());
        row.help = "KIT " + kit.name + "  -  bank " + kit.bank + ", "
                 + (kit.isFolder ? "with its own samples" : kit.noSamples ? "drum synths only, no samples" : "refers to samples elsewhere")
                 + ". Click to load; right click: Rename, Duplicate, Move to Bank, Show in Folder, Delete.";
        if (current != juce::File() && kit.file.getFullPathName().equalsIgnoreCase (current.getFullPathName()))
            toSelect = (int) rows.size();
        rows.push_back (std::move (row));
    }

    kitList.setRows (std::move (rows));
    kitList.selectRow (toSelect);

    // Picks the text for an empty list from the narrowest reason to the widest: no hit, an error
    // in the bank, an empty bank in a library that has kits, a library without kits, and finally
    // no listing yet.
    juce::String empty;
    if (searching)
        empty = "No kit matches " + quoted (query) + ".";
    else if (bankError.isNotEmpty())
        empty = bankError + ".";
    else if (l != nullptr && totalKits > 0)
        empty = "This bank is empty. Save the current kit here or move kits into it (right click on a kit).";
    else if (l != nullptr)
        empty = "No kits yet. Save the current kit with SAVE CURRENT KIT HERE, or turn a folder of kits into a bank with "
                "IMPORT FOLDER AS BANK.";
    else
        empty = "Reading the library...";

    if (kitList.emptyText != empty)
    {
        kitList.emptyText = empty;
        kitList.repaint();
    }

    saveHereButton.setEnabled (l != nullptr && l->reachable);
    // The header shows the number of hits or the bank's name, and both may just have changed.
    repaint (kitsHeaderArea);
}

// The one way to load a kit from the list. A row out of range is ignored, so callers may pass -1
// for none.
void LibraryBrowser::loadRow (int row)
{
    if (row < 0 || row >= (int) kitRows.size())
        return;

    kitList.selectRow (row);
    const auto kit = kitRows[(size_t) row];

    // The kit that is already open is not loaded again. If another kit is still loading, though,
    // the request goes through, so the user can return to the open kit before the other one
    // arrives.
    if (kit.file.getFullPathName().equalsIgnoreCase (ctx.kitModel->kitFile.getFullPathName())
        && ctx.controller->loadingLibraryKit == juce::File())
        return;

    auto* controller = ctx.controller;
    const auto file = kit.file;
    // The question may be answered later, when the rows have been rebuilt, so the action carries
    // its own copy of the file and the controller pointer, and nothing that belongs to the
    // browser.
    host.confirmDiscardThen ("load " + quoted (kit.name), [controller, file] { controller->openLibraryKit (file); });
}

//==============================================================================
bool LibraryBrowser::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    return handleKey (key, origin == &searchField);
}

// Returns true when the key is used up. Keys with a modifier are left alone, so the search field
// keeps its own shortcuts for marking and moving.
bool LibraryBrowser::handleKey (const juce::KeyPress& key, bool fromSearchField)
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        // Left to the field, whose onEscapeKey decides between clearing the search and closing.
        if (fromSearchField)
            return false;
        host.closeLibraryFields();
        return true;
    }

    if (code != juce::KeyPress::downKey && code != juce::KeyPress::upKey)
        return false;

    const auto& rows = kitList.rows;
    const int n = (int) rows.size();
    if (n == 0)
        return true;

    const int sel = kitList.selected;
    int target = -1;

    if (sel < 0)
    {
        // With nothing selected, both arrow keys go to the first row that is not a header.
        for (int i = 0; i < n && target < 0; ++i)
            if (! rows[(size_t) i].header)
                target = i;
    }
    else
    {
        target = sel;
        const int dir = code == juce::KeyPress::downKey ? 1 : -1;
        // Looks for the next row that is not a header in the direction of the key. At the end of
        // the list the target stays where it is: with 3 rows and row 2 selected, the down key
        // finds nothing, so no kit is loaded, but the key still counts as used.
        for (int i = sel + dir; i >= 0 && i < n; i += dir)
            if (! rows[(size_t) i].header)
            {
                target = i;
                break;
            }
    }

    if (target >= 0 && target != sel)
        loadRow (target);
    return true;
}

//==============================================================================
void LibraryBrowser::newBank()
{
    // The text editor may finish after the browser is gone, so the callback checks a safe pointer
    // before it touches the browser. The controller is captured on its own and createBank() stands
    // first in the condition, so the bank is created in either case; when that fails, the
    // selection stays as it is.
    juce::Component::SafePointer<LibraryBrowser> safe (this);
    auto* controller = ctx.controller;

    host.editTextAt (*this, { newBankButton.getX(), newBankButton.getY(), 260, newBankButton.getHeight() }, "New Bank",
                     [safe, controller] (const juce::String& text)
                     {
                         if (controller->createBank (text) && safe != nullptr)
                             safe->afterBankChange (text);
                     });
}

// Selects a bank that the listing may not show yet. The awaited name and the address of the
// current listing have to be set before refresh(), which uses them to hold the selection until a
// newer listing arrives. The search is cleared so that the new bank's kits are shown, and the
// remembered listing is reset because refresh() would otherwise see nothing new and return early.
void LibraryBrowser::afterBankChange (const juce::String& typed)
{
    selectedBank = KitLibrary::legalName (typed);
    awaitedBank = selectedBank;
    awaitedAfter = listing().get();
    clearSearch();
    seenListing = nullptr;
    refresh();
}
}
