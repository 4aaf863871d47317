// The library's context menus in a real window: an item that opens a name field
// ("Rename...", "New Bank...") leaves the field taking the keys typed next, as a user
// types them right after the click (XTEST), whatever had the keyboard focus before the
// menu opened; and the display shows the library again where the menu was.

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "common/ScreenPixels.h"
#include "ui/main/EditorWindow.h"

namespace rmx::ui::test
{
namespace
{
using rmx::test::pumpFor;
using rmx::test::pumpUntil;

struct LibraryMenusWindowTest : EditorWindowTest
{
    LibraryBrowser& browser() { return view().libraryBrowser; }

    juce::File bankFolder (const juce::String& bank) { return AppPaths::kitDirectory().getChildFile (bank); }

    void writeKit (const juce::String& bank, const juce::String& name)
    {
        const auto file = bankFolder (bank).getChildFile (name + ".rmkit");
        // The library's own folder may be coming into being on the factory kits' thread
        // meanwhile, which JUCE's folder creation takes for a failure.
        juce::String folderError;
        ASSERT_TRUE (AppPaths::ensureDirectory (file.getParentDirectory(), folderError)) << folderError;
        juce::String error;
        ASSERT_TRUE (KitFile::write (*processor->createKitXml (file), file, error)) << error;
    }

    /** Opens the window with the library browser on the bank "Mine" of two kits. */
    void openLibrary()
    {
        writeKit ("Mine", "First");
        writeKit ("Mine", "Second");
        if (HasFatalFailure())
            return;
        openWindow();
        view().showLibraryAt ("Mine");
        ASSERT_TRUE (pumpUntil (
            [this]
            { return browser().isShowing() && browser().kitRows.size() == 2 && browser().bankNames.size() >= 2; }))
            << "the library did not list the bank";
        pumpFor (300);
    }

    /** Waits for a pop-up menu on the screen with an item of that text; the item. */
    static juce::Component* waitForMenuItem (const juce::String& text)
    {
        juce::Component* found = nullptr;
        pumpUntil (
            [&]
            {
                for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                    if (auto* menu = juce::Desktop::getInstance().getComponent (i);
                        menu != nullptr && menu->isShowing())
                        for (auto* item : menu->getChildren())
                            if (auto* handler = item->getAccessibilityHandler();
                                handler != nullptr && handler->getTitle() == text)
                                found = item;
                return found != nullptr;
            });
        return found;
    }

    static bool anyMenuShowing (juce::Component& window)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i);
                c != nullptr && c != &window && c->isShowing() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                return true;
        return false;
    }

    /** Right-clicks a row of a list, chooses the menu item and returns the menu's screen
        area; the display's picture of the window from just before the menu opened goes to
        `before`. */
    juce::Rectangle<int> chooseFromRowMenu (RowList& list, int row, const juce::String& itemText,
                                            rmx::test::ScreenPixels& before)
    {
        const auto origin = rmx::test::XTestInput::screenPoint (*editor, {});
        const juce::Point<int> point (40, row * list.rowHeight - list.scrollY + list.rowHeight / 2);
        input.moveTo (rmx::test::XTestInput::screenPoint (list, point));
        pumpFor (200);
        before = rmx::test::grabScreen (origin.x, origin.y, editor->getWidth(), editor->getHeight());

        input.click (list, point, 3);
        auto* item = waitForMenuItem (itemText);
        if (item == nullptr)
            return {};
        const auto menuArea = item->getTopLevelComponent()->getScreenBounds();
        // The hand comes onto the item from near it, as a real one does.
        input.moveTo (
            rmx::test::XTestInput::screenPoint (*item, item->getLocalBounds().getCentre() - juce::Point<int> (8, 6)));
        pumpFor (150);
        input.click (*item);
        pumpUntil ([this] { return ! anyMenuShowing (*window); });
        return menuArea;
    }

    /** Waits for the inline field, types into it as a user would (after a short pause) and
        checks that the keys arrived before pressing Return. */
    void typeIntoTheField (const juce::String& text)
    {
        ASSERT_TRUE (pumpUntil ([this] { return view().inlineEditor != nullptr && view().inlineEditor->isShowing(); }))
            << "no name field opened";
        pumpFor (300); // a user's pause before typing
        ASSERT_NE (view().inlineEditor, nullptr) << "the name field closed before anything was typed";
        input.type (text);
        ASSERT_TRUE (
            pumpUntil ([&] { return view().inlineEditor != nullptr && view().inlineEditor->getText() == text; }, 3000))
            << "the typed keys did not reach the field: it shows \""
            << (view().inlineEditor != nullptr ? view().inlineEditor->getText() : juce::String ("(closed)"))
            << "\"; the keyboard focus is on "
            << (juce::Component::getCurrentlyFocusedComponent() != nullptr
                    ? juce::Component::getCurrentlyFocusedComponent()->getComponentID() + " ("
                          + typeid (*juce::Component::getCurrentlyFocusedComponent()).name() + ")"
                    : juce::String ("nothing"));
        input.tap ("Return");
        EXPECT_TRUE (pumpUntil ([this] { return view().inlineEditor == nullptr; }, 3000))
            << "Return did not close the field";
    }

    /** Where the menu was, the display shows what it showed before the menu opened, but
        for the bands of pixel rows in `changed` (the field, the rows under the pointer):
        no pixel row there is left in the menu's colours, and hardly a point differs. */
    void expectTheLibraryWhereTheMenuWas (juce::Rectangle<int> menuArea, const rmx::test::ScreenPixels& before,
                                          std::initializer_list<juce::Rectangle<int>> changed)
    {
        const auto area = menuArea.getIntersection (browser().getScreenBounds());
        ASSERT_GT (area.getWidth() * area.getHeight(), 4000) << "the menu did not lie over the library";
        const auto skip = [&] (int y)
        {
            for (const auto& r : changed)
                if (y >= r.getY() - 2 && y < r.getBottom() + 2)
                    return true;
            return false;
        };
        const auto farApart = [] (std::uint32_t a, std::uint32_t b)
        {
            int d = 0;
            for (int shift : { 0, 8, 16 })
                d += std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff));
            return d > 24;
        };

        int checked = 0, differing = 0, lines = 0, firstLine = -1;
        const bool restored = pumpUntil (
            [&]
            {
                const auto now = rmx::test::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
                checked = differing = lines = 0;
                firstLine = -1;
                for (int y = area.getY(); y < area.getBottom(); ++y)
                {
                    if (skip (y))
                        continue;
                    int inRow = 0;
                    for (int x = area.getX(); x < area.getRight(); ++x)
                    {
                        ++checked;
                        inRow += farApart (now.at (x, y), before.at (x, y)) ? 1 : 0;
                    }
                    differing += inRow;
                    if (inRow * 2 > area.getWidth())
                    {
                        ++lines;
                        if (firstLine < 0)
                            firstLine = y;
                    }
                }
                return checked > 0 && lines == 0 && differing * 200 < checked;
            },
            1500);
        EXPECT_TRUE (restored) << lines << " pixel rows across the menu's width (the first at y " << firstLine
                               << ", the menu spanning " << menuArea.getY() << " to " << menuArea.getBottom()
                               << ") and " << differing << " of " << checked
                               << " points differ from the library before the menu";
    }

    /** The screen band of a list row at a screen y, the full width of the list. */
    static juce::Rectangle<int> rowBandAt (RowList& list, int screenY)
    {
        const auto b = list.getScreenBounds();
        const int row = (screenY - b.getY() + list.scrollY) / list.rowHeight;
        return { b.getX(), b.getY() + row * list.rowHeight - list.scrollY, b.getWidth(), list.rowHeight };
    }
};

TEST_F (LibraryMenusWindowTest, KitRenameFromItsMenuTakesTheTypedNameAndLeavesNothingOfTheMenu)
{
    openLibrary();
    if (HasFatalFailure())
        return;

    auto& kits = browser().kitList;
    rmx::test::ScreenPixels before;
    const auto menuArea = chooseFromRowMenu (kits, 0, "Rename...", before);
    ASSERT_FALSE (menuArea.isEmpty()) << "the kit menu did not open";
    ASSERT_TRUE (pumpUntil ([this] { return view().inlineEditor != nullptr; }));
    const auto field = view().inlineEditor->getScreenBounds();
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    expectTheLibraryWhereTheMenuWas (menuArea, before,
                                     { field, rowBandAt (kits, pointer.y), rowBandAt (browser().bankList, pointer.y) });

    typeIntoTheField ("Deep");
    EXPECT_TRUE (pumpUntil ([this] { return bankFolder ("Mine").getChildFile ("Deep.rmkit").existsAsFile(); }))
        << "the kit was not renamed on disk";
    EXPECT_FALSE (bankFolder ("Mine").getChildFile ("First.rmkit").exists());
}

// The search field had the focus before the menu: the window's activation after the menu
// hands it back to the search field, which must not get the name.
TEST_F (LibraryMenusWindowTest, BankRenameTakesTheNameAfterTheSearchFieldHadTheFocus)
{
    openLibrary();
    if (HasFatalFailure())
        return;
    input.click (browser().searchField);
    ASSERT_TRUE (pumpUntil ([this] { return browser().searchField.hasKeyboardFocus (false); }));

    auto& banks = browser().bankList;
    int row = -1;
    for (size_t i = 0; i < browser().bankNames.size(); ++i)
        if (browser().bankNames[i] == "Mine")
            row = (int) i;
    ASSERT_GE (row, 0);

    rmx::test::ScreenPixels before;
    ASSERT_FALSE (chooseFromRowMenu (banks, row, "Rename...", before).isEmpty()) << "the bank menu did not open";
    typeIntoTheField ("Grooves");
    EXPECT_TRUE (pumpUntil ([this] { return bankFolder ("Grooves").getChildFile ("First.rmkit").existsAsFile(); }))
        << "the bank was not renamed on disk";
    EXPECT_EQ (browser().searchField.getText(), "") << "the name went into the search field";
}

// "New Bank..." runs the NEW BANK button after the menu has closed.
TEST_F (LibraryMenusWindowTest, NewBankFromTheBankMenuTakesTheTypedName)
{
    openLibrary();
    if (HasFatalFailure())
        return;

    rmx::test::ScreenPixels before;
    ASSERT_FALSE (chooseFromRowMenu (browser().bankList, 0, "New Bank...", before).isEmpty())
        << "the bank menu did not open";
    ASSERT_TRUE (pumpUntil ([this] { return view().inlineEditor != nullptr; }));
    ASSERT_EQ (view().inlineEditor->getText(), "New Bank");
    typeIntoTheField ("Fresh");
    EXPECT_TRUE (pumpUntil ([this] { return bankFolder ("Fresh").isDirectory(); })) << "no bank was made";
}

// The save panel's kit-name field has the focus while its bank menu opens; the bank's
// name typed into the field that "New Bank..." opens must not go into the kit's name.
TEST_F (LibraryMenusWindowTest, NewBankFromTheSavePanelsBankMenuTakesTheTypedName)
{
    openWindow();
    auto& panel = view().saveBankPanel;
    view().showSaveToBank ({});
    ASSERT_TRUE (pumpUntil ([&] { return panel.isShowing() && panel.nameField.hasKeyboardFocus (false); }));
    const auto kitName = panel.nameField.getText();

    input.click (panel.bankButton);
    auto* item = waitForMenuItem ("New Bank...");
    ASSERT_NE (item, nullptr) << "the bank menu did not open";
    input.moveTo (
        rmx::test::XTestInput::screenPoint (*item, item->getLocalBounds().getCentre() - juce::Point<int> (8, 6)));
    pumpFor (150);
    input.click (*item);

    typeIntoTheField ("Fresh");
    EXPECT_EQ (panel.bank, "Fresh");
    EXPECT_EQ (panel.nameField.getText(), kitName) << "the bank's name went into the kit's name";
}
}
}
