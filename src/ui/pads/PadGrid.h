#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"
#include "ui/widgets/DevicePicture.h"
#include "ui/widgets/TintPicture.h"
#include "ui/widgets/RmxButton.h"

#include <array>
#include <memory>

namespace rmx::ui
{
class PadGrid;
struct PadInfo;

/** One pad cell of the grid: plays, selects, drags and accepts dropped files for the
    note its slot shows in the shown bank. Message thread. */
class PadView : public juce::Component,
                public juce::FileDragAndDropTarget,
                public HelpProvider
{
public:
    PadView (UiContext& ctx, PadGrid& grid, int slot);
    ~PadView() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getHelpLine() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragMove (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    /** The note this cell shows in the shown bank. */
    int note() const;

    /** A hash of everything the cell shows but its flash and meter (the tick repaints
        those); equal hashes need no repaint. */
    juce::uint64 signature() const;

    /** Stores the signature and repaints. */
    void repaintWithSignature();

    /** Repaints when the signature moved since the last repaint; true when it did. */
    bool repaintIfChanged();

    /** The area the level meter's bar may cover, in the cell's coordinates. */
    juce::Rectangle<int> meterArea() const;

    /** The drop hint for a file drag: "Link folder to pad", "Add as layers",
        "Spread from here" or "Replace sample". */
    juce::String dropHintFor (const juce::StringArray& paths) const;

    /** The velocity of a click at height y in a cell of the given height: 127 at the
        top edge, 32 at the bottom. */
    static int velocityAt (float y, int height);

    UiContext& ctx;
    PadGrid& grid;
    const int slot;
    float flash = 0.0f;
    float meter = 0.0f;
    juce::String dropHint;
    int dragTarget = 0;       // 0 none, 1 swap target, 2 copy target
    bool hovered = false;     // the mouse is over the cell (from its enter, exit and drag events)
    bool pressed = false;
    bool dragging = false;
    bool playedNote = false;
    int pressedNote = -1;
    int pressRestoreCount = 0;   // the controller's host replacements at the press
    juce::uint64 lastSignature = 0;

private:
    struct CellLayout;

    void selectOnly (int n);

    /** The parts of the cell's painting, bottom to top: the tile under the flash, the
        flash, the face over it (note, icon, badges, name, waveform), the meter's track
        while the meter shows, and the marks that come and go (meter bar, missing,
        selection, drop and drag target). */
    void paintTile (juce::Graphics&, const PadInfo&, const CellLayout&) const;
    void paintFlash (juce::Graphics&, const PadInfo&, const CellLayout&, int alpha) const;
    void paintFace (juce::Graphics&, const PadInfo&, const CellLayout&) const;
    void paintMeterTrack (juce::Graphics&, const CellLayout&) const;
    void paintMarks (juce::Graphics&, const PadInfo&, const CellLayout&) const;

    /** The flash's alpha over the tile: 0.42 of full at a flash of 1. */
    int flashAlpha() const;

    TintPicture cellPicture;
    DevicePicture facePicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadView)
};

/** The 4 x 4 grid of the shown bank with the bank buttons "A" to "H": the user's way to
    play, select, swap, copy and fill pads. Message thread. */
class PadGrid : public juce::Component,
                public juce::FileDragAndDropTarget,
                public HelpProvider
{
public:
    explicit PadGrid (UiContext& ctx);
    ~PadGrid() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    juce::String getHelpLine() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    /** The main view's refresh, after it brought the wave overviews of the shown bank up
        to date: bank buttons, bank dots and the cells whose signature moved (every cell
        when `full`: a forced refresh, another bank or a new overview). */
    void refresh (bool full);

    /** What a tick of `showMeter` repainted of its cell. */
    enum class MeterRepaint { none, meterOnly, wholeCell };

    /** The main view's 33 ms tick: the flash and meter of one cell, in the steps the cell
        draws them. A moved flash tints the whole cell; a moved meter alone repaints only
        its bar. */
    MeterRepaint showMeter (int slot, float flash, float meter);

    void clearDragTargets();
    PadView* padAt (juce::Point<int> position) const;

    /** Whether the note has sound (a synth source, a used layer or a synth model). */
    bool hasSound (int note) const;

    UiContext& ctx;
    std::array<std::unique_ptr<PadView>, 16> pads;
    std::array<std::unique_ptr<RmxButton>, 8> bankButtons;
    bool compact = false;
    juce::Rectangle<int> bankRow, padArea;
    int shownBank = -1;
    bool fileDragOver = false;
    int dragFrom = -1;
    juce::Point<int> dragPos;
    bool dragCopy = false;

    /** Whether Alt is held now (file drags carry no modifiers). Tests may replace the
        keyboard query. */
    std::function<bool()> altHeld;
    bool isAltHeld() const;

private:
    void showFileDragOver (bool over);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGrid)
};
}
