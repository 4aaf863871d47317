// The library browser over a real library: rows, search, keys, loading and its menus.

#include "ui/library/LibraryUiFixture.h"

#include "app/library/KitLibrary.h"
#include "platform/ShowInFolder.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx::ui::test
{
namespace
{
using rmx::test::makeKitFile;
using rmx::test::makeKitFolder;

// Lays a small library on disk, opens the browser on it and works it through its handlers: keys,
// row loading and menu results, passed as item numbers. The outcome is read from the rows, the
// status line, the dialogs and the files themselves. After SetUp the banks are Beats, Café,
// Factory and Unsorted, with Beats shown and its rows 0 Dusty Loops and 1 Quasar; the indices in
// the tests rest on that. A change on disk appears in the rows after a new listing and a
// refresh(). The last test builds its own view, because the settings must be locked first.
juce::StringArray args (const juce::String& a, const juce::String& b)
{
    juce::StringArray out;
    out.add (a);
    out.add (b);
    return out;
}

/** The items of a menu and its submenus as "id text" lines, "-" for disabled ones. */
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray out;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        // The iterator steps into submenus, so the banks to move to appear in place; only the item
        // that opens the submenu is dropped, together with separators.
        if (item.isSeparator || item.subMenu != nullptr)
            continue;
        // A disabled item puts its dash after the number: "100 -Beats" against "101 Café".
        out.add ((item.isSectionHeader ? juce::String ("# ") : juce::String (item.itemID) + (item.isEnabled ? " " : " -"))
                 + item.text);
    }
    return out;
}

struct LibraryBrowserTest : LibraryUiFixture
{
    // Bound while the fixture is built, after the base has made the view; it stays valid as long
    // as that view lives.
    LibraryBrowser& browser = view->libraryBrowser;

    void SetUp() override
    {
        // The order matters: the factory bank is installed first, then the kits are written, and
        // reread() follows because the first listing knows nothing of them.
        ASSERT_TRUE (settle());
        makeKitFile (root().getChildFile ("Beats/Quasar.rmkit"));
        makeKitFolder (root().getChildFile ("Beats/Dusty Loops"));
        // The literal is split because a hex escape takes every hex digit that follows: without
        // the break the c of "cke" would join \xbc.
        makeKitFile (root().getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9/Br\xc3\xbc" "cke Kit.rmkit")));
        // A kit directly in the root belongs to no bank and is listed under "Unsorted".
        makeKitFile (root().getChildFile ("Loose.rmkit"));
        view->showLibraryAt ({});
        ASSERT_TRUE (reread());
        browser.refresh();
    }

    void search (const juce::String& text)
    {
        // setText with false tells no listener, so the list is updated by hand.
        browser.searchField.setText (text, false);
        browser.updateKitList();
    }
};

TEST_F (LibraryBrowserTest, BanksAndKitsFromTheListingWithMarksAndDetails)
{
    EXPECT_TRUE (view->backdrop.isVisible());
    EXPECT_TRUE (view->headerLibraryMark);

    using R = juce::Rectangle<int>;
    // Four rows share the right edge 920: 20 + 900, 324 + 596, 684 + 236 and 724 + 196. Neighbours
    // keep a gap, as the import button at 158 starts 10 after 20 + 128.
    const struct { juce::Component* c; R r; } layout[] = {
        { &browser.closeButton, { 887, 16, 32, 30 } },    { &browser.searchField, { 20, 58, 900, 36 } },
        { &browser.bankList, { 20, 132, 290, 446 } },     { &browser.kitList, { 324, 132, 596, 446 } },
        { &browser.newBankButton, { 20, 590, 128, 36 } }, { &browser.importButton, { 158, 590, 250, 36 } },
        { &browser.saveHereButton, { 684, 590, 236, 36 } }, { &browser.revealButton, { 544, 636, 172, 30 } },
        { &browser.locationButton, { 724, 636, 196, 30 } },
    };
    for (const auto& l : layout)
        EXPECT_EQ (l.c->getBounds(), l.r) << l.c->getComponentID();
    EXPECT_EQ (browser.libraryArea, R (20, 636, 510, 30));
    EXPECT_EQ (names (browser.bankList).joinIntoString ("|"), juce::String (juce::CharPointer_UTF8 ("Beats|Caf\xc3\xa9|Factory|Unsorted")));
    // Unsorted comes last and dim, since it stands for the kits outside the banks.
    EXPECT_TRUE (browser.bankList.rows.back().dim);
    EXPECT_EQ (browser.bankList.rows[0].detail, "2");
    EXPECT_EQ (browser.bankList.rows[0].help, "BANK Beats  -  2 kits. Right click: Rename, Show in Folder, Delete.");

    // No bank chosen yet: the first one is shown and selected.
    EXPECT_EQ (browser.selectedBank, "Beats");
    EXPECT_EQ (browser.bankList.selected, 0);
    EXPECT_EQ (names (browser.kitList), juce::StringArray ({ "Dusty Loops", "Quasar" }));
    // The folder kit counts as one with samples, the plain .rmkit file as synth only.
    EXPECT_EQ (browser.kitList.rows[0].detail, "with samples");
    EXPECT_EQ (browser.kitList.rows[1].detail, "synth");
    EXPECT_EQ (browser.kitsHeaderText(), "KITS IN BEATS");
    EXPECT_TRUE (browser.countsText().startsWith ("4 banks, "));
    EXPECT_TRUE (browser.saveHereButton.isEnabled());

    // The open kit and its bank carry the mark; the bank is chosen when the library opens.
    processor.kitModel.kitFile = root().getChildFile ("Loose.rmkit");
    // Set directly on the model, without a load; opened with no bank named, the browser goes to
    // that of the open kit.
    processor.kitModel.libraryBank = "Unsorted";
    view->showLibraryAt ({});
    ASSERT_TRUE (pumpUntil ([this] { controller.pump(); return ! controller.libraryReader->isActive(); }));
    browser.refresh();
    EXPECT_EQ (browser.selectedBank, "Unsorted");
    EXPECT_TRUE (browser.bankList.rows.back().marked);
    ASSERT_EQ (names (browser.kitList), juce::StringArray ({ "Loose" }));
    EXPECT_TRUE (browser.kitList.rows[0].marked);
    EXPECT_EQ (browser.kitList.selected, 0);

    // Opened on a named bank: that one, with an empty search.
    search ("x");
    view->showLibraryAt ("Beats");
    EXPECT_EQ (browser.selectedBank, "Beats");
    EXPECT_TRUE (browser.searchField.getText().isEmpty());

    // A bank that vanished: the first one is shown.
    browser.selectedBank = "Gone";
    // Makes the listing look new. With the listing already seen, refresh() would keep its rows and
    // not notice the missing bank.
    browser.seenListing = nullptr;
    browser.refresh();
    EXPECT_EQ (browser.selectedBank, "Beats");
}

TEST_F (LibraryBrowserTest, HoverHelpOfRowsListsAndControls)
{
    auto& kits = browser.kitList;
    kits.mouseMove (mouse (kits, { 40.0f, 45.0f }));
    EXPECT_EQ (view->helpFor (&kits), "KIT Quasar  -  bank Beats, drum synths only, no samples. Click to load; right click: "
                                      "Rename, Duplicate, Move to Bank, Show in Folder, Delete.");
    // y 300 is below the two rows, so the text of the whole list applies.
    kits.mouseMove (mouse (kits, { 40.0f, 300.0f }));
    EXPECT_EQ (view->helpFor (&kits), "KITS  -  Click a kit to load it (up / down keys step through the list). Right click: "
                                      "Rename, Duplicate, Move to Bank, Show in Folder, Delete.");
    EXPECT_EQ (view->helpFor (&browser.searchField),
               "SEARCH  -  Filters the kits of all banks by name; bank names count too. Escape clears it.");
}

TEST_F (LibraryBrowserTest, SearchFoldsCaseAndAccentsAndMatchesBanksToo)
{
    // The words of a query may match in different places: in "beats loops" the first is found in
    // the bank and the second in the kit. Quotes bind words into one phrase, so their order counts
    // and "loops dusty" in quotes finds nothing.
    const struct { const char* query; juce::StringArray kits; } cases[] = {
        { "beats", { "Dusty Loops", "Quasar" } },               // a bank's name lists its kits
        { "  QUAS ", { "Quasar" } },                            // blanks around do not count
        { "cafe brucke", { juce::String (juce::CharPointer_UTF8 ("Br\xc3\xbc" "cke Kit")) } }, // accents folded, all words
        { "beats loops", { "Dusty Loops" } },
        { "\"dusty loops\"", { "Dusty Loops" } },               // a quoted phrase stands together
        { "\"loops dusty\"", {} },
    };
    for (const auto& c : cases)
    {
        search (c.query);
        EXPECT_EQ (names (browser.kitList).joinIntoString ("|"), c.kits.joinIntoString ("|")) << c.query;
    }

    search ("beats");
    EXPECT_EQ (browser.kitsHeaderText(), "SEARCH RESULTS  2 IN ALL BANKS");
    // In a search the detail names the bank in place of the kind of kit, since the rows come from
    // all banks.
    EXPECT_EQ (browser.kitList.rows[0].detail, "Beats");

    search (" zzz ");
    EXPECT_EQ (browser.kitList.emptyText, "No kit matches \"zzz\".");
}

TEST_F (LibraryBrowserTest, ArrowsLoadNeighboursAndEscapeEmptiesTheSearchThenCloses)
{
    // Nothing open and nothing modified: a load runs at once, without a question.
    EXPECT_TRUE (browser.handleKey (juce::KeyPress (juce::KeyPress::downKey), true));
    // From no selection the first key press goes to row 0.
    EXPECT_EQ (browser.kitList.selected, 0);
    // A folder kit's file lies inside its folder under the same name.
    EXPECT_EQ (controller.loadingLibraryKit, root().getChildFile ("Beats/Dusty Loops/Dusty Loops.rmkit"));
    EXPECT_TRUE (requests.empty());

    browser.handleKey (juce::KeyPress (juce::KeyPress::downKey), true);
    EXPECT_EQ (browser.kitList.selected, 1);
    browser.handleKey (juce::KeyPress (juce::KeyPress::downKey), true);   // the last row: stays
    EXPECT_EQ (browser.kitList.selected, 1);
    // With Shift the key is not the browser's and must be handed on.
    EXPECT_FALSE (browser.handleKey (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0), true));

    search ("Quasar");
    browser.searchField.onEscapeKey();
    EXPECT_TRUE (browser.searchField.getText().isEmpty());
    EXPECT_TRUE (browser.isVisible());
    EXPECT_FALSE (browser.handleKey (juce::KeyPress (juce::KeyPress::escapeKey), true)); // left to the field
    browser.searchField.onEscapeKey();
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (view->backdrop.isVisible());
    EXPECT_FALSE (view->headerLibraryMark);
    // The loads started above may still be under way; they must end before the fixture goes.
    ASSERT_TRUE (settle());
}

TEST_F (LibraryBrowserTest, LoadingWithUnsavedChangesAsksFirstAndKeepsTheRowSelected)
{
    // A single parameter change makes the kit modified, which turns a load into a question.
    controller.setPadParam (36, 0, 0.5f);
    ASSERT_TRUE (controller.isModified());

    browser.loadRow (1);
    EXPECT_EQ (browser.kitList.selected, 1);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Unsaved changes");
    EXPECT_TRUE (requests[0].message.endsWith ("Discard them and load \"Quasar\"?")) << requests[0].message;
    // Buttons count from 1 and 0 is cancel: no load starts, yet the row stays selected.
    answer (0);
    EXPECT_EQ (controller.loadingLibraryKit, juce::File());
    EXPECT_EQ (browser.kitList.selected, 1);

    browser.loadRow (1);
    answer (1);
    EXPECT_EQ (controller.loadingLibraryKit, root().getChildFile ("Beats/Quasar.rmkit"));
    ASSERT_TRUE (settle());
    EXPECT_EQ (processor.kitModel.kitFile, root().getChildFile ("Beats/Quasar.rmkit"));

    // The open kit's row: nothing happens.
    requests.clear();
    browser.loadRow (1);
    EXPECT_TRUE (requests.empty());
}

TEST_F (LibraryBrowserTest, NewBankFromTheButtonOrTheBankMenu)
{
    browser.newBankButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return view->inlineEditor != nullptr; }));
    EXPECT_EQ (view->inlineEditor->getText(), "New Bank");
    typeInline ("New Bank");
    EXPECT_EQ (status(), "New bank \"New Bank\"");
    EXPECT_TRUE (root().getChildFile ("New Bank").isDirectory());
    // Selected before a listing contains it; the refresh after settle() must keep the choice and
    // find its row.
    EXPECT_EQ (browser.selectedBank, "New Bank");
    ASSERT_TRUE (settle());
    browser.refresh();
    EXPECT_EQ (browser.selectedBank, "New Bank");
    EXPECT_EQ (browser.bankNames[(size_t) browser.bankList.selected], "New Bank");

    // Item 4 is New Bank; -1 says that the menu belongs to no row.
    browser.bankMenuResult (4, -1, {});
    ASSERT_TRUE (pumpUntil ([this] { return view->inlineEditor != nullptr; }));
    typeInline ("New Bank");
    EXPECT_EQ (status(), "A bank named \"New Bank\" already exists");
    ASSERT_TRUE (settle());
}

TEST_F (LibraryBrowserTest, MenuItemsAndWhatIsDisabled)
{
    // Banks: Beats, Café, Factory, Unsorted. The kit's own bank is off whatever its case.
    auto kit = browser.kitRows[1];
    kit.bank = "BEATS";
    EXPECT_EQ (itemsOf (browser.kitMenu (kit)).joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("# QUASAR|1 Load|2 Rename...|3 Duplicate|100 -Beats|101 Caf\xc3\xa9|"
                                                     "102 Factory|103 Unsorted|4 Show in Folder|5 Delete...")));

    // Without kits outside banks the listing has no "Unsorted": item 99 stands for it.
    browser.bankNames.pop_back();
    auto loose = browser.kitRows[1];
    loose.bank = "Unsorted";
    const auto items = itemsOf (browser.kitMenu (loose));
    EXPECT_TRUE (items.contains ("99 -Unsorted")) << items.joinIntoString ("|");
    // A kit in a bank may go there though the listing shows no such bank, so here the item is
    // enabled.
    EXPECT_TRUE (itemsOf (browser.kitMenu (browser.kitRows[1])).contains ("99 Unsorted"));
    // pop_back changed only the browser's copy of the names; a refresh that takes the listing as
    // new restores them.
    browser.seenListing = nullptr;
    browser.refresh();

    // Unsorted is not a bank folder of its own, so it cannot be renamed or deleted, only shown.
    EXPECT_EQ (itemsOf (browser.bankMenu (3)),
               juce::StringArray ({ "# UNSORTED", "1 -Rename...", "2 Show in Folder", "3 -Delete...", "4 New Bank..." }));
    EXPECT_EQ (itemsOf (browser.bankMenu (0)),
               juce::StringArray ({ "# BEATS", "1 Rename...", "2 Show in Folder", "3 Delete...", "4 New Bank..." }));
    EXPECT_EQ (itemsOf (browser.bankMenu (-1)).joinIntoString ("|"), "4 New Bank...");

    // A call that bypasses the disabled item only warns.
    controller.trashBank ("Unsorted");
    EXPECT_EQ (status(), "The bank \"Unsorted\" cannot be deleted (delete its kits one by one)");
}

TEST_F (LibraryBrowserTest, KitMenuRenamesDeletesAndMovesOnDisk)
{
    const auto techno = root().getChildFile ("Beats/Quasar.rmkit");
    const auto row = browser.kitRows[1];
    ASSERT_EQ (row.file, techno);

    browser.kitMenuResult (2, 1, row);
    ASSERT_NE (view->inlineEditor, nullptr);
    EXPECT_EQ (view->inlineEditor->getText(), "Quasar");
    typeInline ("Acid");
    EXPECT_EQ (status(), "Kit renamed to \"Acid\"");
    EXPECT_TRUE (root().getChildFile ("Beats/Acid.rmkit").existsAsFile());

    ASSERT_TRUE (reread());
    browser.refresh();
    // Acid sorts before Dusty Loops, so the renamed kit has moved from row 1 to row 0.
    const auto acid = browser.kitRows[0];
    ASSERT_EQ (acid.name, "Acid");

    // Move to Bank: 100 + the index of the bank.
    browser.kitMenuResult (100 + 1, 0, acid);
    EXPECT_TRUE (status().startsWith ("Moved \"Acid\" to ")) << status();
    const auto moved = root().getChildFile (browser.bankNames[1]).getChildFile ("Acid.rmkit");
    EXPECT_TRUE (moved.existsAsFile());

    // The move has made the rows stale, so the entry is described anew from the file at its new
    // place.
    browser.kitMenuResult (5, 0, controller.describeKitFile (moved));
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Delete Kit");
    EXPECT_EQ (requests[0].message, "Move the kit \"Acid\" to the Trash? You can put it back from the Trash.");
    EXPECT_EQ (requests[0].buttons, juce::StringArray ({ "Move to Trash", "Cancel" }));
    answer (1);
    EXPECT_EQ (status(), "\"Acid\" moved to the Trash");
    EXPECT_FALSE (moved.exists());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryBrowserTest, BankMenuRenamesFollowsAndDeletesWithTheKitCount)
{
    browser.bankMenuResult (1, 0, "Beats");
    typeInline ("Grooves");
    EXPECT_EQ (status(), "Bank \"Beats\" renamed to \"Grooves\"");
    // The selection follows the rename; it would otherwise name a bank that is gone and fall back
    // to the first.
    EXPECT_EQ (browser.selectedBank, "Grooves");
    EXPECT_TRUE (root().getChildFile ("Grooves/Quasar.rmkit").existsAsFile());

    // The rename is in the listing only after a new read; the delete question below counts the
    // kits of the renamed bank.
    ASSERT_TRUE (reread());
    browser.refresh();
    browser.bankMenuResult (3, 0, "Grooves");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Delete Bank");
    EXPECT_EQ (requests[0].message, "Move the bank \"Grooves\" with its 2 kits to the Trash? You can put it back from the Trash.");
    answer (1);
    EXPECT_EQ (status(), "Bank \"Grooves\" moved to the Trash");
    EXPECT_FALSE (root().getChildFile ("Grooves").exists());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryBrowserTest, ShowInFolderHandsTheFolderToXdgOpenAsOneArgument)
{
    std::vector<juce::StringArray> launched;
    // launcher() hands out a reference to the one function in use. The test puts a recorder in its
    // place, so no program starts, and sets the old one back at the end for tests that follow in
    // the same process.
    auto saved = ShowInFolder::launcher();
    ShowInFolder::launcher() = [&launched] (const juce::StringArray& args) { launched.push_back (args); return true; };

    browser.revealButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&launched] { return ! launched.empty(); }));
    EXPECT_EQ (launched.back(), args ("xdg-open", root().getFullPathName()));

    // A kit file: its folder; a kit folder: that folder; a bank: its folder.
    browser.kitMenuResult (4, 1, browser.kitRows[1]);
    EXPECT_EQ (launched.back(), args ("xdg-open", root().getChildFile ("Beats").getFullPathName()));
    browser.kitMenuResult (4, 0, browser.kitRows[0]);
    EXPECT_EQ (launched.back(), args ("xdg-open", root().getChildFile ("Beats/Dusty Loops").getFullPathName()));

    // A name a shell would read as a command stays one argument.
    const auto odd = root().getChildFile ("x; touch pwned $(id)");
    odd.createDirectory();
    EXPECT_TRUE (ShowInFolder::show (odd));
    // The whole argument list is compared: two entries, with the semicolon, the blanks and the $
    // unchanged in the second.
    EXPECT_EQ (launched.back(), args ("xdg-open", odd.getFullPathName()));
    // Neither the item nor the folder around it exists, so there is nothing to open and show()
    // reports false.
    EXPECT_FALSE (ShowInFolder::show (root().getChildFile ("missing/item")));

    ShowInFolder::launcher() = saved;
    ASSERT_TRUE (settle());
}

TEST_F (LibraryBrowserTest, ABankThatCannotBeReadSaysSoInsteadOfLookingEmpty)
{
    // Built by hand, so no folder has to be made unreadable. reachable must be set, as otherwise
    // the browser would show its offline page.
    auto listing = std::make_shared<LibraryListing>();
    listing->root = root();
    listing->reachable = true;
    LibraryBank locked;
    locked.name = "Locked";
    locked.folder = root().getChildFile ("Locked");
    locked.error = "The bank \"Locked\" cannot be read: " + locked.folder.getFullPathName() + ": Permission denied";
    listing->banks.push_back (locked);
    controller.library = listing;

    browser.selectedBank = "Locked";
    browser.refresh();
    EXPECT_TRUE (browser.kitList.rows.empty());
    // The browser adds the full stop itself; the stored error has none.
    EXPECT_EQ (browser.kitList.emptyText, locked.error + ".");
    ASSERT_TRUE (settle());
}

TEST_F (LibraryBrowserTest, BeforeTheFirstListingAndWhenTheLibraryIsUnreachable)
{
    // Three states that must not be confused: no listing yet (null), a reachable library with no
    // banks, and one whose folder cannot be reached. Only a listing that has arrived may say that
    // there are no kits.
    controller.library = nullptr;
    browser.refresh();
    EXPECT_TRUE (browser.bankList.rows.empty());
    EXPECT_EQ (browser.bankList.emptyText, "No banks yet. Create one with NEW BANK or import a folder of kits.");
    EXPECT_EQ (browser.kitList.emptyText, "Reading the library...");
    EXPECT_FALSE (browser.saveHereButton.isEnabled());
    EXPECT_TRUE (browser.countsText().isEmpty());

    auto empty = std::make_shared<LibraryListing>();
    empty->reachable = true;
    controller.library = empty;
    browser.refresh();
    EXPECT_EQ (browser.kitsHeaderText(), "KITS");
    EXPECT_EQ (browser.kitList.emptyText, "No kits yet. Save the current kit with SAVE CURRENT KIT HERE, or turn a folder of "
                                          "kits into a bank with IMPORT FOLDER AS BANK.");

    auto offline = std::make_shared<LibraryListing>();
    offline->root = root();
    offline->reachable = false;
    controller.library = offline;
    browser.refresh();

    EXPECT_FALSE (browser.bankList.isVisible());
    EXPECT_FALSE (browser.searchField.isVisible());
    EXPECT_TRUE (browser.retryButton.isVisible());
    EXPECT_TRUE (browser.offlineLocationButton.isVisible());
    EXPECT_FALSE (browser.defaultLocationButton.isVisible());   // the library is at its default place
    // The reveal button moves from x 544 to the right edge, 748 + 172 = 920, into the room that
    // the location button takes while the library is reachable.
    EXPECT_EQ (browser.revealButton.getBounds(), juce::Rectangle<int> (748, 636, 172, 30));
    EXPECT_EQ (browser.retryButton.getX(), 284);
    EXPECT_TRUE (browser.countsText().isEmpty());
    ASSERT_TRUE (settle());
}

// While the settings that name the library's folder cannot be read, the root is not
// known: the browser names that reason, never the default folder that stands in for it.
TEST (LibraryBrowserUnknownRoot, NamesTheUnreadableSettingsInsteadOfAFolder)
{
    // No fixture here: it would create the processor, and with it a controller, before the
    // settings could be locked.
    rmx::test::TempEnvironment env;
    const auto file = AppSettings::settingsFile();
    const auto elsewhere = env.root().getChildFile ("Elsewhere/Kits");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The file is well formed and names a folder that exists, so the permissions alone can be the
    // reason for the failure.
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxSettings libraryRoot=\""
                                       + elsewhere.getFullPathName() + "\"/>\n"));
    const auto path = file.getFullPathName();
    ::chmod (path.toRawUTF8(), 0);

    {
        // The message thread meets file permissions as a user does; the workers it starts do too.
        const rmx::test::UnprivilegedThread unprivileged;

        // Checks that the lock works at all, since some accounts and file systems ignore the mode.
        // The file is made readable again before the test is skipped, because the skip returns at
        // once.
        if (const int fd = ::open (path.toRawUTF8(), O_RDONLY); fd >= 0)
        {
            ::close (fd);
            ::chmod (path.toRawUTF8(), 0644);
            GTEST_SKIP() << "a file cannot be made unreadable here";
        }

        // Must come before the processor and the view, which need the message manager; declared
        // ahead of them, it is also destroyed after them.
        const juce::ScopedJuceInitialiser_GUI gui;
        RuskarProcessor processor;
        RmxLookAndFeel lf;
        MainView view (processor, lf);
        auto& controller = *processor.controller;
        auto& browser = view.libraryBrowser;

        view.showLibraryAt ({});
        controller.refreshLibrary();
        ASSERT_TRUE (UiFixture::pumpUntil ([&]
        {
            controller.pump();
            // A listing arrives even though the root is unknown, so the wait can end on it.
            return controller.library != nullptr && ! controller.libraryReader->isActive()
                && ! controller.isBusyWithOtherWork();
        })) << "no listing landed";
        browser.refresh();

        ASSERT_FALSE (controller.isLibraryRootKnown());
        EXPECT_EQ (browser.placeText(), "Cannot read settings: " + path + ": Permission denied");
        EXPECT_FALSE (browser.placeText().contains (AppPaths::kitDirectory().getFullPathName()));
        EXPECT_TRUE (browser.retryButton.isVisible());
        EXPECT_FALSE (browser.bankList.isVisible());
    }

    ::chmod (path.toRawUTF8(), 0644);
}
}
}
