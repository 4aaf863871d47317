#pragma once

#include "app/library/LibraryListing.h"
#include "ui/library/LibraryHost.h"
#include "ui/library/RowList.h"
#include "ui/widgets/RmxButton.h"

#include <memory>
#include <vector>

namespace rmx::ui
{
/** The kit library overlay: the banks at the left, the kits of the chosen bank (or the
    results of a search over all banks) at the right, the search field above, the
    library's buttons below, and an offline view while the library cannot be reached.
    It shows the controller's present listing and never reads the disk itself; a click
    on a kit opens it. Message thread only. */
class LibraryBrowser : public juce::Component,
                       private juce::KeyListener
{
public:
    LibraryBrowser (UiContext& ctx, LibraryHost& host);
    ~LibraryBrowser() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Brings the browser up to date with the controller; stops early when the listing,
        the current kit file and the search text are those of the last rebuild. */
    void refresh();

    /** Rebuilds the kit list from the listing, the selected bank and the search text. */
    void updateKitList();

    /** Selects a kit row and opens its kit, asking first when the open kit has unsaved changes. */
    void loadRow (int row);

    /** The arrow keys and Escape as the browser uses them (also for the editor's keys
        while the browser shows); true when the key was used. */
    bool handleKey (const juce::KeyPress& key, bool fromSearchField);

    /** The menus of the two lists; shown asynchronously at the point of the list. */
    void showKitMenu (int row, juce::Point<int> point);
    void showBankMenu (int row, juce::Point<int> point);

    /** The items of the two menus, as shown. */
    juce::PopupMenu kitMenu (const LibraryKit& kit) const;
    juce::PopupMenu bankMenu (int row) const;

    /** Runs the result of a kit or bank menu (for the menu's handlers and for tests). */
    void kitMenuResult (int result, int row, const LibraryKit& kit);
    void bankMenuResult (int result, int row, const juce::String& bank);

    /** Empties the search field: its text and undo history. */
    void clearSearch();

    /** The kit list's header text. */
    juce::String kitsHeaderText() const;

    /** The title row's counts, empty without a reachable listing. */
    juce::String countsText() const;
    /** The library's folder, or, while the settings that name it cannot be read, why. */
    juce::String placeText() const;

    RowList bankList, kitList;
    juce::TextEditor searchField;
    RmxButton closeButton, newBankButton, importButton, saveHereButton, revealButton, locationButton, retryButton,
        offlineLocationButton, defaultLocationButton;

    UiContext& ctx;
    LibraryHost& host;

    juce::String selectedBank;
    std::vector<juce::String> bankNames;
    std::vector<LibraryKit> kitRows;
    std::shared_ptr<const LibraryListing> seenListing;
    juce::String seenSearch;
    juce::String seenKitFile;

    juce::Rectangle<int> titleArea, banksHeaderArea, kitsHeaderArea, offlineArea, libraryArea;
    int layoutKey = -1;

    /** A bank just made or renamed here stays selected until the listing that holds it
        arrives, instead of falling back to the first bank of the older listing. */
    juce::String awaitedBank;
    const LibraryListing* awaitedAfter = nullptr;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component* origin) override;

    std::shared_ptr<const LibraryListing> listing() const;
    bool isReachable() const;
    bool atDefaultPlace() const;
    juce::String currentKitFile() const;
    void newBank();
    void afterBankChange (const juce::String& typed);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryBrowser)
};
}
