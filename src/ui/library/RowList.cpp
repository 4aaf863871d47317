/*
 * Draws a scrolling list of rows of one height and turns mouse positions into row indices for its
 * owner. setRows brings in the data, paint and rowAt both work from scrollY and the row height,
 * and the mouse handlers report through callbacks that may be left unset. `selected` and `hover`
 * are indices into `rows`, so code that replaces the rows has to bring both back into range, as
 * setRows does. selectRow only changes state; calling onSelect is left to mouseDown. Backdrop is a
 * separate layer that dims what is behind it and passes clicks on.
 */
#include "ui/library/RowList.h"

namespace rmx::ui
{
RowList::RowList (UiContext& c, const juce::String& title, const juce::String& help) : ctx (c), listHelp (help)
{
    setTitle (title);
    setDescription (help);
    setHelpText (help);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

RowList::~RowList() = default;

int RowList::maxScroll() const
{
    // 20 rows of 30 in a list 200 high give 600 - 200 = 400; when the rows all fit, the difference
    // is negative and becomes 0.
    return juce::jmax (0, (int) rows.size() * rowHeight - getHeight());
}

bool RowList::isSelectable (int index) const
{
    return index >= 0 && index < (int) rows.size() && ! rows[(size_t) index].header;
}

void RowList::setRows (std::vector<Row> newRows)
{
    rows = std::move (newRows);
    if (selected >= (int) rows.size())
        selected = -1;
    hover = -1;
    scrollY = juce::jlimit (0, maxScroll(), scrollY);
    repaint();
}

void RowList::selectRow (int index)
{
    const int before = selected;

    if (isSelectable (index))
    {
        const int top = index * rowHeight;
        // Scrolls by the least amount that shows the whole row. With rows of 30, a height of 200
        // and scrollY 0, row 10 spans 300 to 330, so y becomes 330 - 200 = 130; a row already in
        // full view leaves y as it is.
        int y = scrollY;
        if (top < scrollY)
            y = top;
        else if (top + rowHeight > scrollY + getHeight())
            y = top + rowHeight - getHeight();
        scrollY = juce::jlimit (0, maxScroll(), y);
        selected = index;
        repaint();
        return;
    }

    selected = -1;
    if (selected != before)
        repaint();
}

int RowList::rowAt (int x, int y) const
{
    if (x < 0 || y < 0 || x >= getWidth() || y >= getHeight())
        return -1;

    // step() is at least 1, so a row height of 0 cannot divide by zero. With scrollY 130 and rows
    // of 30, y 50 gives 180 / 30 = row 6.
    const int r = (y + scrollY) / step();
    return r < (int) rows.size() ? r : -1;
}

juce::String RowList::getHelpLine()
{
    if (hover >= 0 && hover < (int) rows.size() && rows[(size_t) hover].help.isNotEmpty())
        return rows[(size_t) hover].help;

    return getTitle().toUpperCase() + "  -  " + listHelp;
}

void RowList::mouseMove (const juce::MouseEvent& e)
{
    const int r = rowAt (e.x, e.y);
    if (r != hover)
    {
        hover = r;
        repaint();
    }
}

void RowList::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
    {
        hover = -1;
        repaint();
    }
}

void RowList::mouseDown (const juce::MouseEvent& e)
{
    const int r = rowAt (e.x, e.y);

    // Ctrl-click counts as a menu click too. On a header or empty space the menu is still asked
    // for, with row -1, and the selection stays; onSelect is not called on this path.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        const bool onRow = isSelectable (r);
        if (onRow)
            selectRow (r);
        if (onMenu)
            onMenu (onRow ? r : -1, e.getPosition());
        return;
    }

    if (! isSelectable (r))
        return;

    // Comes before the callback, so that onSelect already finds the new `selected`.
    selectRow (r);
    if (onSelect)
        onSelect (r);
}

void RowList::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int r = rowAt (e.x, e.y);
    if (isSelectable (r) && onActivate)
        onActivate (r);
}

void RowList::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Used here at both ends too: the panel behind must not scroll instead.
    const int y = juce::jlimit (0, maxScroll(), scrollY - juce::roundToInt (wheel.deltaY * 220.0f));
    if (y != scrollY)
    {
        scrollY = y;
        repaint();
    }
}

void RowList::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    const int w = getWidth(), h = getHeight(), n = (int) rows.size(), rowH = rowHeight;
    const float wf = (float) w, hf = (float) h;

    g.setColour (col::well);
    g.fillRoundedRectangle (0.0f, 0.0f, wf, hf, 7.0f);
    g.setColour (juce::Colour (0x59000000));
    g.fillRect (7.0f, 0.0f, juce::jmax (wf - 14.0f, 0.0f), 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (wf - 1.0f, 0.0f), juce::jmax (hf - 1.0f, 0.0f), 7.0f, 1.0f);

    if (n == 0)
    {
        g.setColour (col::textLo);
        lf.drawName (g, emptyText, { 18.0f, 10.0f, juce::jmax (wf - 36.0f, 0.0f), juce::jmax (hf - 20.0f, 0.0f) },
                     juce::Justification::centred, 13.5f, "Medium", 3);
        return;
    }

    {
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (1, 1, juce::jmax (w - 2, 0), juce::jmax (h - 2, 0));

        // Starts at the first row that is at least partly visible and stops at the first one below
        // the list, so the cost follows the height and not the row count.
        for (int i = juce::jmax (0, scrollY / step()); i < n; ++i)
        {
            const int y = i * rowH - scrollY;
            if (y >= h)
                break;

            const auto& row = rows[(size_t) i];
            const float yf = (float) y;
            const juce::Rectangle<float> box (4.0f, yf + 1.5f, juce::jmax (wf - 8.0f, 0.0f),
                                              (float) juce::jmax (rowH - 3, 0));

            if (row.header)
            {
                g.setColour (col::textLo);
                lf.drawFitted (g, row.name,
                               { 12.0f, yf + 1.5f, juce::jmax (wf - 16.0f, 0.0f), (float) juce::jmax (rowH - 6, 0) },
                               juce::Justification::bottomLeft, 11.5f, "Demi Bold", 0.14f);
                continue;
            }

            const bool isSelected = i == selected;
            if (isSelected)
            {
                g.setColour (col::accent.withAlpha ((juce::uint8) 0x2b));
                g.fillRoundedRectangle (box, 5.0f);
                g.setColour (col::accent);
                g.fillRoundedRectangle (4.0f, yf + 6.5f, 3.0f, (float) juce::jmax (rowH - 13, 0), 1.5f);
            }
            else if (i == hover)
            {
                g.setColour (juce::Colour (0x0bffffff));
                g.fillRoundedRectangle (box, 5.0f);
            }

            if (row.marked)
            {
                g.setColour (col::mint);
                g.fillEllipse (16.0f, yf + 1.5f + (float) (rowH - 3) / 2.0f - 3.5f, 7.0f, 7.0f);
            }

            const float cw = juce::jmax (wf - 32.0f, 0.0f);
            // The 14 pixels for the dot are taken off for unmarked rows too, so that the names
            // start at the same x.
            auto text = juce::Rectangle<float> (16.0f + juce::jmin (cw, 14.0f), box.getY(), cw - juce::jmin (cw, 14.0f),
                                                box.getHeight());

            if (row.detail.isNotEmpty())
            {
                const float natural = lf.font (12.0f, "Medium", 0.0f).getStringWidthFloat (row.detail) + 8.0f;
                // A long detail gets at most 55 percent of the text width: in a list 300 wide the
                // text has 254, so the detail stops at about 140 and the name keeps the rest, less
                // a gap of 10.
                const float dw = juce::jmin (natural, 0.55f * text.getWidth(), text.getWidth());
                g.setColour (row.warning ? col::warning : col::textLo);
                lf.drawFitted (g, row.detail, { text.getRight() - dw, box.getY(), dw, box.getHeight() },
                               juce::Justification::centredRight, 12.0f, "Medium", 0.0f);
                const float left = text.getWidth() - dw;
                text.setWidth (left - juce::jmin (10.0f, left));
            }

            g.setColour (row.dim ? col::textLo : isSelected ? col::textHi : col::textHi.withAlpha ((juce::uint8) 0xeb));
            lf.drawName (g, row.name, text, juce::Justification::centredLeft, 14.0f, isSelected ? "Demi Bold" : "Medium", 1);
        }
    }

    const int total = n * rowH;
    if (total > h)
    {
        // With a height of 200 and a total of 600 the thumb is 200 * 200 / 600, about 67; very
        // long lists stop at 24. At the largest scrollY, 400 here, top is 200 - 67, so the thumb
        // ends at the lower edge.
        const float t = juce::jmax (hf * hf / (float) total, 24.0f);
        const float top = (float) scrollY * (hf - t) / (float) (total - h);
        g.setColour (col::faceHover);
        g.fillRoundedRectangle (wf - 6.0f, top + 3.0f, 3.0f, t - 6.0f, 1.5f);
    }
}

//==============================================================================
Backdrop::Backdrop()
{
    setComponentID ("library.backdrop");
    setTitle ("Close");
}

Backdrop::~Backdrop() = default;

void Backdrop::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void Backdrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x9e000000));
}
}
