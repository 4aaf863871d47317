#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

#include <functional>
#include <vector>

namespace rmx::ui
{
/** The scrolling list of the library panels: rows with a name and a detail, section
    headers, a mint mark, a dimmed name and a warning detail; a click selects a row, a
    pop-up click asks the owner for a menu, the wheel scrolls. It never takes the
    keyboard focus: its owner handles the keys. Message thread only. */
class RowList : public juce::Component,
                public HelpProvider
{
public:
    struct Row
    {
        juce::String name;      // for a header row the header text
        juce::String detail;    // drawn at the right; may be empty
        juce::String help;      // the help line over the row; empty: the list's own
        bool header = false;    // a section header: never selected
        bool dim = false;       // the name in the dim text colour
        bool marked = false;    // a mint dot left of the name
        bool warning = false;   // the detail in the warning colour
    };

    RowList (UiContext& ctx, const juce::String& title, const juce::String& help);
    ~RowList() override;

    /** Replaces the rows; keeps `selected` when it is still below the new count, drops the
        hover row and pulls the scroll position into its new range. */
    void setRows (std::vector<Row> newRows);

    /** Selects a row that is not a header and scrolls it into view; anything else
        clears the selection and leaves the scroll position. */
    void selectRow (int index);

    /** The row under a point of the list (headers count), -1 outside the list or below
        the last row. */
    int rowAt (int x, int y) const;

    /** The row's help when the mouse is over a row that has one, else the list's title in
        capitals, "  -  " and the list's help. */
    juce::String getHelpLine() override;

    /** The largest scroll position for the present rows and height. */
    int maxScroll() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    std::function<void (int row)> onSelect;
    std::function<void (int row)> onActivate;
    std::function<void (int row, juce::Point<int> position)> onMenu;

    UiContext& ctx;
    juce::String listHelp;
    juce::String emptyText;
    std::vector<Row> rows;
    int selected = -1;
    int hover = -1;
    int scrollY = 0;
    int rowHeight = 30;

private:
    int step() const noexcept { return juce::jmax (1, rowHeight); }
    bool isSelectable (int index) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowList)
};

/** The dimmed layer behind an open library panel; any click on it runs onClick. */
class Backdrop : public juce::Component
{
public:
    Backdrop();
    ~Backdrop() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Backdrop)
};
}
