// The two context menus of the library browser and what their items do.

#include "ui/library/LibraryBrowser.h"

#include "app/controller/KitController.h"
#include "platform/ShowInFolder.h"
#include "ui/library/LibraryStyle.h"
#include "ui/widgets/Dialogs.h"

namespace rmx::ui
{
namespace
{
    // The results the kit menu can return. They start at 1 because a JUCE menu reports 0 when it
    // is dismissed. From kitToBank upward the result carries an index into bankNames, so no other
    // item may use an id of 100 or more: with three banks the ids 100, 101 and 102 are taken.
    enum KitItem
    {
        kitLoad = 1,
        kitRename = 2,
        kitDuplicate = 3,
        kitShow = 4,
        kitDelete = 5,
        kitToUnsorted = 99,
        kitToBank = 100
    };

    enum BankItem
    {
        bankRename = 1,
        bankShow = 2,
        bankDelete = 3,
        bankNew = 4
    };

    // The target is a one-pixel area in screen coordinates, hence the conversion from the list's
    // own. The call returns before the user has chosen, so the handler must own what it needs; it
    // is dropped when the list is gone by then. A dismissed menu still reaches the handler, with
    // 0.
    void showAt (juce::PopupMenu& menu, juce::Component& list, juce::Point<int> point, RmxLookAndFeel* lf,
                 std::function<void (int)> handler)
    {
        menu.setLookAndFeel (lf);
        const auto screen = list.localPointToGlobal (point);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                            [safe = juce::Component::SafePointer<juce::Component> (&list),
                             handler = std::move (handler)] (int result)
                            {
                                if (safe != nullptr)
                                    Dialogs::afterMenu (*safe, [handler, result] { handler (result); });
                            });
    }
}

juce::PopupMenu LibraryBrowser::kitMenu (const LibraryKit& kit) const
{
    juce::PopupMenu menu, banks;
    menu.addSectionHeader (kit.name.toUpperCase());
    menu.addItem (kitLoad, "Load");
    menu.addSeparator();
    menu.addItem (kitRename, "Rename...");
    menu.addItem (kitDuplicate, "Duplicate");

    // The position in bankNames becomes part of the id, which kitMenuResult() turns back into a
    // name. The kit's present bank is listed but greyed: with the banks "Live" and "Studio" and a
    // kit in "Studio", 100 can be chosen and 101 cannot.
    for (size_t i = 0; i < bankNames.size(); ++i)
        banks.addItem (kitToBank + (int) i, bankNames[i], ! bankNames[i].equalsIgnoreCase (kit.bank));
    // When "Unsorted" is the last of bankNames, the loop has already added it. Otherwise it gets
    // an id of its own, as it has no index there, so a kit can be moved to it while bankNames does
    // not list it.
    if (bankNames.empty() || ! bankNames.back().equalsIgnoreCase ("Unsorted"))
        banks.addItem (kitToUnsorted, "Unsorted", ! kit.bank.equalsIgnoreCase ("Unsorted"));
    menu.addSubMenu ("Move to Bank", banks, true);

    menu.addItem (kitShow, "Show in Folder");
    menu.addSeparator();
    menu.addItem (kitDelete, "Delete...");
    return menu;
}

void LibraryBrowser::showKitMenu (int row, juce::Point<int> point)
{
    if (row < 0 || row >= (int) kitRows.size())
        return;

    // A copy, since updateKitList() may rebuild kitRows while the menu is open. Rename, duplicate,
    // show, delete and move take their file from this copy.
    const auto kit = kitRows[(size_t) row];
    auto menu = kitMenu (kit);
    juce::Component::SafePointer<LibraryBrowser> safe (this);
    showAt (menu, kitList, point, ctx.lookAndFeel, [safe, row, kit] (int result)
    {
        if (safe != nullptr)
            safe->kitMenuResult (result, row, kit);
    });
}

void LibraryBrowser::kitMenuResult (int result, int row, const LibraryKit& kit)
{
    auto* controller = ctx.controller;
    // Copied out of the reference because the rename field and the delete question answer later,
    // when the kit passed in may no longer exist. Their handlers hold the controller and this
    // file, not the browser, so they do not depend on it staying alive.
    const auto file = kit.file;

    switch (result)
    {
        case kitLoad:
            loadRow (row);
            return;

        case kitRename:
            // Puts the text field over the row as it is scrolled at present: with rows 30 high and
            // scrollY at 45, row 3 starts at 3 * 30 - 45 = 45.
            host.editTextAt (kitList, { 0, row * kitList.rowHeight - kitList.scrollY, kitList.getWidth(), kitList.rowHeight },
                             kit.name, [controller, file] (const juce::String& text) { controller->renameLibraryKit (file, text); });
            return;

        case kitDuplicate:
            controller->duplicateLibraryKit (file);
            return;

        case kitShow:
            // A kit with isFolder set is shown by the directory around its file, any other kit by
            // the file itself.
            ShowInFolder::show (kit.isFolder ? file.getParentDirectory() : file);
            return;

        case kitDelete:
            host.confirm ("Delete Kit",
                          "Move the kit " + quoted (kit.name) + (kit.isFolder ? " with its samples" : "")
                              + " to the Trash? You can put it back from the Trash.",
                          "Move to Trash", [controller, file] { controller->trashLibraryKit (file); });
            return;

        case kitToUnsorted:
            controller->moveLibraryKit (file, "Unsorted");
            return;

        default:
            // Turns the id back into a bank: with three banks 102 gives bankNames[2], while 103 is
            // ignored. The 0 of a dismissed menu also ends here and does nothing.
            if (result >= kitToBank && result < kitToBank + (int) bankNames.size())
                controller->moveLibraryKit (file, bankNames[(size_t) (result - kitToBank)]);
            return;
    }
}

// A row outside the list, such as the space below the last bank, gives a menu with "New Bank..."
// alone. "Unsorted" can be shown in its folder but neither renamed nor deleted.
juce::PopupMenu LibraryBrowser::bankMenu (int row) const
{
    juce::PopupMenu menu;
    if (row >= 0 && row < (int) bankNames.size())
    {
        const auto& bank = bankNames[(size_t) row];
        const bool real = ! bank.equalsIgnoreCase ("Unsorted");
        menu.addSectionHeader (bank.toUpperCase());
        menu.addItem (bankRename, "Rename...", real);
        menu.addItem (bankShow, "Show in Folder");
        menu.addSeparator();
        menu.addItem (bankDelete, "Delete...", real);
        menu.addSeparator();
    }
    menu.addItem (bankNew, "New Bank...");
    return menu;
}

void LibraryBrowser::showBankMenu (int row, juce::Point<int> point)
{
    // The name is copied for the later result. A row without a bank gives an empty name, on which
    // bankMenuResult() does nothing except for "New Bank...".
    const auto bank = row >= 0 && row < (int) bankNames.size() ? bankNames[(size_t) row] : juce::String();
    auto menu = bankMenu (row);
    juce::Component::SafePointer<LibraryBrowser> safe (this);
    showAt (menu, bankList, point, ctx.lookAndFeel, [safe, row, bank] (int result)
    {
        if (safe != nullptr)
            safe->bankMenuResult (result, row, bank);
    });
}

void LibraryBrowser::bankMenuResult (int result, int row, const juce::String& bank)
{
    if (result == bankNew)
    {
        // Goes through the button, so the menu item and the button share one click handler.
        newBankButton.triggerClick();
        return;
    }

    // The bank as the present listing has it, compared ignoring case.
    const LibraryBank* listed = nullptr;
    // Looked up when the item is chosen, not when the menu opened, so the folder and the kit count
    // are the present ones. The pointer into the listing is only for use within this call; the
    // handlers below capture the bank's name instead.
    const auto current = ctx.controller->library;
    if (current != nullptr && bank.isNotEmpty())
        for (const auto& b : current->banks)
            if (b.name.equalsIgnoreCase (bank))
            {
                listed = &b;
                break;
            }

    auto* controller = ctx.controller;

    switch (result)
    {
        case bankRename:
        {
            if (bank.isEmpty())
                return;
            juce::Component::SafePointer<LibraryBrowser> safe (this);
            host.editTextAt (bankList, { 0, row * bankList.rowHeight - bankList.scrollY, bankList.getWidth(), bankList.rowHeight },
                             bank, [safe, controller, bank] (const juce::String& text)
                             {
                                 // The order matters: the rename runs even when the browser is
                                 // gone, and only a successful one with the browser still there
                                 // goes on to afterBankChange().
                                 if (controller->renameBank (bank, text) && safe != nullptr)
                                     safe->afterBankChange (text);
                             });
            return;
        }

        case bankShow:
            // A bank that has left the listing since the menu opened has no known folder, so
            // nothing is shown.
            if (listed != nullptr)
                ShowInFolder::show (listed->folder);
            return;

        case bankDelete:
        {
            if (bank.isEmpty())
                return;
            const int kits = listed != nullptr ? (int) listed->kits.size() : 0;
            host.confirm ("Delete Bank",
                          "Move the bank " + quoted (bank) + " with its " + KitController::plural (kits, "kit", "kits")
                              + " to the Trash? You can put it back from the Trash.",
                          "Move to Trash", [controller, bank] { controller->trashBank (bank); });
            return;
        }

        default:
            return;
    }
}
}
