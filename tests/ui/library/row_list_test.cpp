// The library panels' list: selection, scrolling, clicks, menus and help line; the backdrop.

#include "ui/controls/UiFixture.h"
#include "ui/library/RowList.h"

namespace rmx::ui::test
{
namespace
{
// Checks a RowList through direct calls and hand-made mouse events. Scroll figures follow from 30
// pixel rows in a 100 pixel high list: the limit is rows * 30 - 100, or 0 when all rows fit.
struct RowListTest : UiFixture
{
    RowList list { ctx, "Banks", "The banks." };
    // Rows reported by onSelect and onMenu, in call order. A menu entry of -1 means the click hit
    // no selectable row.
    std::vector<int> selects, menus;

    void SetUp() override
    {
        list.setBounds (0, 0, 200, 100);   // 3 rows of 30 and a third visible
        list.onSelect = [this] (int r) { selects.push_back (r); };
        list.onMenu = [this] (int r, juce::Point<int>) { menus.push_back (r); };
        list.setRows (rows (10, { 0 }));
    }

    // Header indices must be below the row count, as they index the vector unchecked.
    static std::vector<RowList::Row> rows (int n, std::initializer_list<int> headers = {})
    {
        std::vector<RowList::Row> out ((size_t) n);
        for (int i = 0; i < n; ++i)
            out[(size_t) i].name = "Row " + juce::String (i);
        for (int h : headers)
            out[(size_t) h].header = true;
        return out;
    }

    // The height is measured from the top of the list, not of its content, so the row hit also
    // depends on scrollY.
    void click (int y, juce::ModifierKeys mods = {}) { list.mouseDown (mouse (list, { 50.0f, (float) y }, mods)); }
};

TEST_F (RowListTest, SetRowsKeepsASelectionThatStillFitsAndPullsTheScrollBack)
{
    // Row 8 spans 240 to 270, so its bottom edge meets the list's at scroll 170.
    list.selectRow (8);
    EXPECT_EQ (list.scrollY, 8 * 30 + 30 - 100);
    list.setRows (rows (9));
    EXPECT_EQ (list.selected, 8);
    EXPECT_EQ (list.scrollY, 9 * 30 - 100);
    // Row 8 is gone, so the selection is dropped, and four rows allow a scroll of 4 * 30 - 100 =
    // 20 at most.
    list.setRows (rows (4, { 2 }));
    EXPECT_EQ (list.selected, -1);
    EXPECT_EQ (list.scrollY, 20);
    list.selectRow (1);
    list.setRows (rows (3, { 1 }));
    EXPECT_EQ (list.selected, 1);            // kept, even on what is now a header
    list.selectRow (1);                      // but a header is never selected
    EXPECT_EQ (list.selected, -1);
}

TEST_F (RowListTest, ClicksSelectRowsAndPopupClicksAskForTheMenu)
{
    click (45);                              // row 1
    click (45);                              // again: onSelect again
    EXPECT_EQ (selects, std::vector<int> ({ 1, 1 }));
    click (10);                              // the header
    EXPECT_EQ (selects.size(), 2u);

    // A menu click on the header reports -1 and leaves row 1 selected.
    click (10, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus, std::vector<int> ({ -1 }));
    EXPECT_EQ (list.selected, 1);

    // A row only partly visible is selected and scrolled fully into view first.
    click (95, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (menus.back(), 3);
    EXPECT_EQ (list.selected, 3);
    EXPECT_EQ (list.scrollY, 20);

    list.setRows (rows (2));
    click (90);                              // below the last row
    click (90, juce::ModifierKeys::ctrlModifier);
    // Still two entries: the menu click on row 3 changed the selection without calling onSelect.
    EXPECT_EQ (selects.size(), 2u);
    // The last entry was 3, so this -1 comes from the ctrl click, which counts as a menu click.
    EXPECT_EQ (menus.back(), -1);
}

TEST_F (RowListTest, WheelScrollsWithinRangeAndNotAtAllWhenRowsFit)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.1f;
    list.mouseWheelMove (mouse (list, { 10.0f, 10.0f }), wheel);
    EXPECT_EQ (list.scrollY, 22);
    // Far more than the content holds, so the scroll stops at 10 * 30 - 100 = 200.
    wheel.deltaY = -5.0f;
    list.mouseWheelMove (mouse (list, { 10.0f, 10.0f }), wheel);
    EXPECT_EQ (list.scrollY, 200);

    list.setRows (rows (3));
    list.mouseWheelMove (mouse (list, { 10.0f, 10.0f }), wheel);
    EXPECT_EQ (list.scrollY, 0);
}

TEST_F (RowListTest, HelpLineOfTheRowOrOfTheList)
{
    auto r = rows (3);
    r[1].help = "BANK Beats";
    list.setRows (r);
    list.mouseMove (mouse (list, { 10.0f, 45.0f }));
    EXPECT_EQ (list.getHelpLine(), "BANK Beats");
    // Row 2 has no help of its own, so the line falls back to the list's title in capitals and its
    // help text.
    list.mouseMove (mouse (list, { 10.0f, 75.0f }));
    EXPECT_EQ (list.getHelpLine(), "BANKS  -  The banks.");
    EXPECT_EQ (list.rowAt (250, 10), -1);
}

TEST_F (RowListTest, BackdropRunsItsCallbackOnAnyButton)
{
    // A bare Backdrop already carries its component ID and needs no parent to take clicks.
    Backdrop backdrop;
    int clicks = 0;
    backdrop.onClick = [&clicks] { ++clicks; };
    backdrop.mouseDown (mouse (backdrop, { 1.0f, 1.0f }));
    backdrop.mouseDown (mouse (backdrop, { 1.0f, 1.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (clicks, 2);
    EXPECT_EQ (backdrop.getComponentID(), "library.backdrop");
}
}
}
