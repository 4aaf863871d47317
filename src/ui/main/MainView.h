#pragma once

#include "app/controller/KitController.h"
#include "model/KitModel.h"
#include "ui/library/ImportPanel.h"
#include "ui/library/LibraryBrowser.h"
#include "ui/library/LibraryHost.h"
#include "ui/library/LocationPanel.h"
#include "ui/library/RowList.h"
#include "ui/library/SaveBankPanel.h"
#include "ui/main/FxPanel.h"
#include "ui/main/HeaderBar.h"
#include "ui/main/HelpLine.h"
#include "ui/main/KitBar.h"
#include "ui/main/MacroPanel.h"
#include "ui/main/MixerPanel.h"
#include "ui/window/PaintPacing.h"
#include "ui/window/TickedTimers.h"
#include "ui/controls/PadMeter.h"
#include "ui/controls/UiContext.h"
#include "ui/pads/LayerEditor.h"
#include "ui/pads/PadEditor.h"
#include "ui/pads/PadGrid.h"
#include "ui/pads/SoundPanel.h"
#include "ui/widgets/Dialogs.h"
#include "ui/widgets/RmxButton.h"

#include <array>
#include <functional>
#include <memory>

namespace rmx
{
class RuskarProcessor;

namespace ui
{
/** The editor's one content component: a fixed canvas of 1280 x 800 that the editor
    scales, holding every other component of the user interface and the UiContext they
    are built with. It shows the easy or the pro view (with its MIXER, FX and MACROS
    tabs), keeps that view state in the processor's "UiState" tree and pulls changes on
    a 33 ms timer: listeners only count changes. It also hosts the library overlays,
    the dialogs and the one inline text field.

    Message thread only. */
class MainView : public juce::Component,
                 public LibraryHost,
                 private juce::Timer,
                 private KitModel::Listener,
                 private KitController::Listener
{
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    MainView (RuskarProcessor& processor, RmxLookAndFeel& lookAndFeel);
    ~MainView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Applies the visibility of the views and re-lays out when the view or the
        effective layer-editor state changed. */
    void updateVisibility();

    /** Switches between the easy and the pro view; remembers the choice as "lastView". */
    void setView (View view);

    /** Takes the processor's "UiState" tree into the context (clamped, with defaults). */
    void readUiState();

    /** Brings every shown widget up to date from the kit and the view state. */
    void refreshAll (bool full);

    /** The bank caption of the pro view: "BANK A  -  C1 TO D#2". */
    static juce::String bankCaption (int bank);

    /** Called with the restored zoom when a host restore brought a "scale"; set by the editor. */
    std::function<void (float)> onScaleChosen;

    /** The largest zoom at which the editor's window fits the screen; set by the editor.
        The UI Size menu offers no size above it (70 % always). Unset: no limit. */
    std::function<float()> largestFittingScale;

    RuskarProcessor& processor;
    UiContext ctx;

    HeaderBar header;
    HelpLine helpLine;
    KitBar kitBar;
    // The editor of the "Layers" synth, over the pro view.
    LayerEditor layerEditor;
    MixerPanel mixerPanel;
    FxPanel fxPanel;
    MacroPanel macroPanel;
    // Pads: the grid of the shown bank, the easy view's sound panel, the pro view's pad editor.
    PadGrid padGrid { ctx };
    SoundPanel soundPanel { ctx };
    PadEditor padEditor { ctx };

    //==============================================================================
    // The library overlays: one panel at a time over the backdrop.
    Backdrop backdrop;
    LibraryBrowser libraryBrowser;
    SaveBankPanel saveBankPanel;
    ImportPanel importPanel;
    LocationPanel locationPanel;

    void editTextAt (juce::Component&, juce::Rectangle<int> area, const juce::String& text,
                     std::function<void (const juce::String&)> handler) override;
    void confirmDiscardThen (const juce::String& what, std::function<void()> then) override;
    void chooseFolderThen (const juce::String& title, std::function<void (const juce::File&)> then) override;
    void closeLibraryFields() override;
    void showSaveToBank (const juce::String& bank) override;
    void startImportFlow() override;
    void showLibraryAt (const juce::String& bank) override;
    void chooseLibraryLocation() override;

    /** The backdrop's click and the editor's Escape leave the overlays open while an
        import or a library move runs. */
    bool libraryOverlaysLocked() const;

    /** Escape while a library overlay shows: clears the location flow when its panel
        shows, then closes the overlays (unless they are locked). True when an overlay showed. */
    bool escapeLibrary();

    /** The folder chooser starting in `start`; `then` receives an existing folder only. */
    void chooseFolderAt (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> then);

    /** Hides the other library panels and shows the backdrop with the panel in front. */
    void showLibraryPanel (juce::Component& panel);

    /** Refreshes the library panels that show (the full refresh). */
    void refreshLibraryPanels();

    /** Every timer tick: the import and location panels follow their running jobs. */
    void tickLibraryPanels();

    /** Whether any library overlay shows. */
    bool isLibraryShowing() const { return backdrop.isVisible(); }

    /** Sets the header's library mark (on exactly while the browser was the last overlay
        shown); the header's kit name view draws it. */
    void setHeaderLibraryMark (bool open);
    bool headerLibraryMark = false;

    std::array<std::unique_ptr<RmxButton>, 3> tabButtons;
    juce::Rectangle<int> bottomArea, tabStrip;
    static constexpr int tooltipDelayMs = 700;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    /** Polls the tooltips on the tick; the editor adds its mouse listener. */
    std::unique_ptr<TickedTimers> tickedTimers;
    PaintPacing paintPacing;

    int changeCounter = 0;
    juce::ValueTree uiStateTree;
    int shownView = 1;
    bool shownLayerEditorOpen = false;

    /** Pads held on the computer keyboard: a flag per slot, the bank of the most recent
        press, and the bank each held key was pressed in (its note-off goes there even
        when several keys were held across a bank switch). */
    std::array<bool, 16> heldKeys {};
    int heldKeysBank = 0;
    std::array<int, 16> heldKeyBanks {};

    bool writingUiState = false;

    //==============================================================================
    // Dialogs and the inline text field. None of them blocks: each returns at once and
    // its function runs later, only after the user confirmed and only while this view
    // exists. Every dialog goes through ui::Dialogs (which tests answer).

    /** The target of UiContext::editText: opens the inline text field over the
        component (the kit name for the header bar, a 300 x 34 box for a pad header). */
    void openTextEditor (juce::Component& component, const juce::String& text,
                         std::function<void (const juce::String&)> done);

    /** Opens the inline text field over `area` (this view's coordinates, at least 140
        wide, 26..34 high, kept 4 px inside the view) with `text` selected. Return gives
        `done` the text as typed; Escape, focus loss or another field cancel it. */
    void openTextEditorArea (juce::Rectangle<int> area, const juce::String& text,
                             std::function<void (const juce::String&)> done);

    /** Closes the open field (nothing when none is open); with `commit` its function
        receives the text. */
    void closeTextEditor (bool commit);

    /** Makes the window remember the open inline field as its focused component, so
        that the window's next activation gives the field the focus back rather than
        what had it before. Nothing unless the field has the focus. Message thread. */
    void makeWindowRememberField();

    /** The open inline text field, else the save-to-bank panel's name while that panel
        shows; nullptr when neither shows. Message thread. */
    juce::TextEditor* shownField();
    /** True while the keyboard focus is on this view or on a component around it (the
        editor, the window). Message thread. */
    bool focusIsWithTheWindow() const;
    /** Gives the open text field (or the save-to-bank panel's name) the focus back when
        the window handed it to the editor or kept it itself. Message thread (the refresh
        timer and the field's focus loss). */
    void keepFieldFocus();

    /** A question box with `button` and "Cancel"; `action` runs only after `button`. */
    void confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                  std::function<void()> action) override;

    /** Runs `action` at once when the kit has no unsaved changes, else after the user
        chose "Discard" in the "Unsaved changes" box. `what` ends the question, lower
        case, no full stop: "open another kit". */
    void confirmDiscard (const juce::String& what, std::function<void()> action);

    /** The folder chooser, starting at the last folder (else the kit directory);
        `chosen` receives an existing folder only. */
    void chooseFolder (const juce::String& title, std::function<void (const juce::File&)> chosen);

    /** The one inline text field (null while none is open) and its function. */
    std::unique_ptr<juce::TextEditor> inlineEditor;
    std::function<void (const juce::String&)> inlineCallback;

    /** The one file or folder chooser of the view; a new one replaces it. */
    std::unique_ptr<juce::FileChooser> fileChooser;
    // Refresh and the 33 ms timer: listeners only count changes; the timer pulls the
    // meters, busy state, hover help, voices and loudness on every tick and runs
    // refreshAll when the kit revision, the host parameters, the change counter or the
    // UI generation moved.

    /** What the header bar shows of the history, the quality and the kit. */
    struct HeaderState
    {
        bool undoEnabled = false, redoEnabled = false;
        juce::String undoTooltip, redoTooltip, undoHelp, redoHelp;
        int quality = 1;
        juce::String qualityText;
        /** Changes exactly when the kit name view must repaint: name, unsaved changes,
            kit file, missing layers, library bank, the kit being opened. */
        juce::String kitText;
    };
    HeaderState headerState() const;

    /** The busy display: busy flag, progress 0..1 (below 0: no known end) and text. */
    struct Busy
    {
        bool busy = false;
        float progress = -1.0f;
        juce::String text;
    };

    /** Works out the busy display from the controller, the exporter and the samples
        still loading (which keep `loadingPeak` for the run). */
    Busy pullBusy();

    /** A hash of the raw values of the 50 host parameters. */
    std::uint64_t paramHash() const;

    /** The hover help of a component: the first HelpProvider line or help text on the way
        up to the main view; empty outside the main view. */
    juce::String helpFor (juce::Component* under) const;

    /** Sample layers with a file that are neither loaded nor missing. */
    static int samplesLoading (const KitModel& model);

    int seenKitRevision = -1;
    std::uint64_t seenParamHash = 0;
    int seenChangeCounter = -1;
    int seenGeneration = -1;
    int loadingPeak = 0;
    int refreshRuns = 0;                     // full refreshes so far
    std::array<PadMeter, 16> padMeters;      // the cells of the shown bank
    int shownBank = -1;                      // the bank the cells last showed

    /** Component ids, titles and help texts of the three tabs. */
    static const char* const tabNames[3];
    static const char* const tabHelp[3];

    //==============================================================================
    // Header commands, the main, quality and pad menus, and the kit, sample and WAV
    // file dialogs. Message thread only.

    /** Gives the header's controls their functions and installs the pad-menu,
        link-folder, add-layers and WAV-export callbacks of the context. */
    void connectHeader();

    /** The header's part of the timer: the master meter takes the engine's peaks. */
    void tickMasterMeter();
    /** The link-folder zone takes the busy display when it changed. */
    void showLinkFolderBusy (const Busy& busy);

    void saveClicked();
    void kitNameClicked();
    void undoClicked();
    void redoClicked();
    void stepKitClicked (int delta);
    /** Flips the kit's levelling switch as one undo step "Normalize On" / "Normalize Off". */
    void toggleNormalize();
    /** Flips computer-keyboard playing and keeps it in the "UiState" tree. */
    void toggleKeys();

    /** The editor scales of the UI Size items 100 to 106. */
    static const float scales[7];

    juce::PopupMenu mainMenu();
    void mainMenuResult (int id);
    void showMainMenu();

    juce::PopupMenu qualityMenu();
    void qualityMenuResult (int id);
    void showQualityMenu();

    juce::PopupMenu padMenu (int pad);
    void padMenuResult (int pad, int result);
    void showPadMenu (int pad, juce::Component& component);

    void openKitDialog();
    void saveKitAsDialog();
    /** Saves to the file chosen in Save Kit As; asks before replacing another existing
        file under the name adjusted to ".rmkit". */
    void saveKitAsChosen (const juce::File& chosen);
    void findMissingIn (const juce::File& folder);
    void showAbout();
    void addLayersDialog (int pad);
    void exportWavDialog (int pad);
    /** Where the WAV dialog starts: the suggested file in the export folder, or its name in
        the nearest existing ancestor of that folder. */
    juce::File exportWavStartFile (int pad);


    /** Shows a menu built for this moment at the component; `chosen` runs with a result
        other than 0, only while the main view exists. */
    void showMenuAt (juce::PopupMenu menu, juce::Component& target, std::function<void (int)> chosen);

    /** Launches the one file chooser of the main view; `done` runs only while the main
        view exists. */
    void launchChooser (const juce::String& title, const juce::File& start, const juce::String& patterns, int flags,
                        std::function<void (const juce::Array<juce::File>&)> done);

    /** One tick of the 33 ms timer (tests call it directly). */
    void timerCallback() override;

private:
    void kitModelChanged (KitModel&, KitModel::Change, int, int) override;
    void statusChanged (const KitController::StatusMessage&) override;
    void busyChanged (bool, const juce::String&) override;
    void historyChanged() override;
    void candidatesChanged() override;
    void kitFileChanged() override;
    void libraryChanged() override;
    void writeUiState();
    /** The controller's auto-audition setting as the project keeps it. */
    bool autoAudition() const;
    void selectTab (int index);

    // The steps of refreshAll, in order: each compares what it would show with what its
    // widgets show and repaints only what changed (`force`: everything of the bank).
    /** Buttons, texts and toggles of the header bar from headerState(). */
    void refreshHeader (bool force);
    /** Bank flags, the outlines of the shown bank's 16 pads and their cells. */
    void refreshPadGrid (bool force);
    /** The widgets of the shown view (easy, pro with its tab, or the layer editor). */
    void refreshShownView (bool force);

    // Steps of the timer.
    /** Between full refreshes: only the waveform of the shown view. */
    void refreshShownWaveform();
    /** Takes the peaks and hit counts of the shown bank's pads into padMeters and padLevels. */
    void tickPadMeters();
    /** The meters of the pro view's MIXER and FX tabs. */
    void tickViewMeters();

    // The bottom panels: the kit bar of the easy view and the pro view's tabs.
    /** Refreshes the kit bar or the shown tab's panel (the tail of refreshAll). */
    void refreshBottomPanels (bool force);
    /** Feeds the shown tab's meters: mixer faders or gain reduction. */
    void updateTabMeters();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
}
}
