#pragma once

#include "ui/controls/UiContext.h"
#include "ui/controls/WaveformView.h"
#include "ui/pads/EmptyHint.h"
#include "ui/pads/ExportWavButton.h"
#include "ui/pads/LayerList.h"
#include "ui/pads/PadHeader.h"
#include "ui/controls/Knob.h"

#include <array>
#include <memory>
#include <vector>

namespace rmx::ui
{
/** The knob groups of the pad editor; the value is the group's number. */
enum class Group : int
{
    layer = 0,
    synth = 1,
    pitch = 2,
    amp = 3,
    filter = 4,
    shape = 5,
    eq = 6,
    out = 7
};

/** Caption and colour of group 0..7. */
const char* groupCaption (int group);
juce::Colour groupColour (int group);

/** The pro view's editor of the current pad: header, waveform with the layer list or
    the synth panel (or the empty-pad hint), group tabs with Export WAV, and the knob row
    of the selected group. Message thread. */
class PadEditor : public juce::Component
{
public:
    explicit PadEditor (UiContext& ctx);
    ~PadEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Brings the editor in line with the current pad, group and layer. */
    void refresh();

    /** The group the editor shows when `group` is asked for: group 1 has no tab, and a
        pad with a synth source has no sample controls (group 0); both show group 2. */
    static int groupShownFor (int group, bool padHasSynth) noexcept;

    void layoutTabs();
    void layoutGroup();

    struct Cell
    {
        std::unique_ptr<Knob> knob;
        float width = 1.0f;
    };

    UiContext& ctx;
    PadHeader header;
    WaveformView waveform;
    LayerList layerList;
    EmptyHint emptyHint;
    std::array<std::unique_ptr<Knob>, 8> synthKnobs;
    std::unique_ptr<Knob> levelKnob;
    RmxButton editButton { "EDIT", RmxButton::plain, col::violet };
    ExportWavButton exportButton;
    bool editShown = false;
    std::array<std::unique_ptr<RmxButton>, 8> tabs;
    std::array<std::vector<Cell>, 8> cells;
    juce::Rectangle<int> mainArea, listArea, synthArea, tabArea, groupArea;
    int shownMode = -1, shownGroup = -1, shownLayer = -1;
    int titleModel = -1; // the synth model the synth panel's title names, -1 none

private:
    void addCell (Group group, int kind, int index, const char* label, int style, float width);
    void placeWaveform();
    bool padHasSynth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadEditor)
};
}
