/*
 * Builds the main window's content, places it and keeps it in step with the kit. Listener
 * callbacks only count changes; the processor's tick calls timerCallback, which compares that
 * count, the kit revision, a parameter hash and the context's generation with the values last seen
 * and runs refreshAll if one of them moved. Panels reach this view through the callbacks it puts
 * into the shared UiContext. Meters, busy state, hover help and loudness are updated on every
 * tick, whatever the comparison says.
 */
#include "ui/main/MainView.h"
#include "ui/window/WindowEvents.h"

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "ui/widgets/NoteName.h"
#include "ui/widgets/PadKeys.h"

namespace rmx::ui
{
UiContext::UiContext (RuskarProcessor& p, RmxLookAndFeel& lf)
    : processor (p), controller (p.controller.get()), kitState (&p.kitState), kitModel (&p.kitModel), engine (&p.engine), lookAndFeel (&lf)
{
}

const char* const MainView::tabNames[3] = { "MIXER", "FX", "MACROS" };
const char* const MainView::tabHelp[3] = {
    "Faders, pan, sends, mute / solo and outputs of the 16 pads of the bank.",
    "Reverb, delay, bus compressor, saturation, limiter and master.",
    "16 macros that move pad controls together; hosts can automate them.",
};

MainView::MainView (RuskarProcessor& p, RmxLookAndFeel& lf)
    : processor (p),
      ctx (p, lf),
      header (ctx),
      helpLine (ctx),
      kitBar (ctx),
      layerEditor (ctx),
      mixerPanel (ctx),
      fxPanel (ctx),
      macroPanel (ctx),
      libraryBrowser (ctx, *this),
      saveBankPanel (ctx, *this),
      importPanel (ctx, *this),
      locationPanel (ctx, *this)
{
    backdrop.onClick = [this]
    {
        if (! libraryOverlaysLocked())
            closeLibraryFields();
    };
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
    tickedTimers = std::make_unique<TickedTimers> (*tooltipWindow, tooltipDelayMs);

    setComponentID ("main");
    setOpaque (true);
    // The view itself takes no clicks, but its children do.
    setInterceptsMouseClicks (false, true);

    const juce::Colour tabColours[3] = { col::accent, col::accent, col::gold };
    for (int i = 0; i < 3; ++i)
    {
        const juce::String name (tabNames[i]);
        auto b = std::make_unique<RmxButton> (name, RmxButton::tab, tabColours[i]);
        b->setClickingTogglesState (false);
        // "MIXER" becomes "Mixer" for the title, while the button keeps showing the capitals.
        b->setTitle (name.substring (0, 1) + name.substring (1).toLowerCase());
        b->setComponentID ("tab." + name.toLowerCase());
        b->setDescription (tabHelp[i]);
        b->setHelpText (tabHelp[i]);
        b->onClick = [this, i] { selectTab (i); };
        addChildComponent (*b);
        tabButtons[(size_t) i] = std::move (b);
    }

    for (juce::Component* c : std::initializer_list<juce::Component*> { &header, &helpLine, &padGrid })
        addAndMakeVisible (c);
    // The order sets the stacking: a later child lies above an earlier one. The backdrop therefore
    // covers the panels of both views and stays below the library panels that follow it.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &soundPanel, &kitBar, &padEditor, &mixerPanel, &fxPanel, &macroPanel, &layerEditor, &backdrop,
                     &libraryBrowser, &saveBankPanel, &importPanel, &locationPanel })
        addChildComponent (c);

    ctx.uiStateChanged = [this] { writeUiState(); };
    ctx.editText = [this] (juce::Component& c, const juce::String& text, std::function<void (const juce::String&)> done)
    { openTextEditor (c, text, std::move (done)); };
    ctx.status = [this] (const juce::String& text, bool warning) { helpLine.setStatus (text, warning); };
    connectHeader();

    processor.kitModel.addListener (this);
    if (ctx.controller != nullptr)
        ctx.controller->listeners.add (this);

    if (ctx.controller != nullptr && ctx.controller->getShownText().isNotEmpty())
        helpLine.setStatus (ctx.controller->getShownText(), ctx.controller->getShownKind() != KitController::StatusMessage::Info);
    else
        helpLine.setStatus ("Click a pad to play it. Drop a folder of samples on LINK FOLDER to build a kit.",
                            ctx.controller != nullptr && ctx.controller->getShownKind() != KitController::StatusMessage::Info);

    // The saved state is read first, because setSize leads to resized, which lays out according to
    // ctx.view, and the two calls after it depend on the view as well.
    readUiState();
    setSize (width, height);
    updateVisibility();
    refreshAll (true);
    // One timer wakes for both: the processor's tick refreshes this view after its own work.
    processor.setEditorTick ([this] { timerCallback(); });
}

MainView::~MainView()
{
    // The tick's callback captures this view, so it is removed before anything it uses is taken
    // down.
    processor.setEditorTick (nullptr);
    juce::PopupMenu::dismissAllActiveMenus();
    if (inlineEditor != nullptr) // closed without committing; its focus loss must not call back
    {
        inlineEditor->onFocusLost = nullptr;
        inlineEditor.reset();
    }

    // A key still held would leave its note sounding after the view is gone. The note is worked
    // out from the bank stored for that key, since the bank shown may have changed since the
    // press.
    for (int i = 0; i < 16; ++i)
        if (heldKeys[(size_t) i])
            processor.engine.postUiNote (padNote (i, heldKeyBanks[(size_t) i]), 0, false);

    if (ctx.controller != nullptr)
        ctx.controller->listeners.remove (this);
    processor.kitModel.removeListener (this);
}

//==============================================================================
void MainView::resized()
{
    header.setBounds (0, 0, 1280, 56);
    helpLine.setBounds (0, 774, 1280, 26);
    backdrop.setBounds (0, 56, 1280, 718);
    libraryBrowser.setBounds (170, 66, 940, 680);
    // Keeps the height the panel already has; 308 serves only while it has none.
    saveBankPanel.setBounds (176, 62, 600, saveBankPanel.getHeight() > 0 ? saveBankPanel.getHeight() : 308);
    importPanel.setBounds (250, 66, 780, 680);
    locationPanel.setBounds (270, 170, 740, 372);

    if (ctx.view == easyView)
    {
        padGrid.compact = false;
        padGrid.setBounds (14, 66, 540, 576);
        // setBounds calls resized only when the size changes, so the explicit call makes sure the
        // grid is laid out again after compact was set.
        padGrid.resized();
        soundPanel.setBounds (566, 66, 700, 576);
        kitBar.setBounds (14, 652, 1252, 114);
        return;
    }

    padGrid.compact = true;
    padGrid.setBounds (14, 66, 398, 418);
    padGrid.resized();
    padEditor.setBounds (422, 66, 844, 418);
    tabStrip = { 14, 492, 1252, 28 };
    bottomArea = { 14, 524, 1252, 242 };
    // Buttons of 106 px at a step of 110 leave gaps of 4: they start at 16, 126 and 236.
    for (int i = 0; i < 3; ++i)
        tabButtons[(size_t) i]->setBounds (16 + 110 * i, 492, 106, 28);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &mixerPanel, &fxPanel, &macroPanel })
        c->setBounds (bottomArea);
    // Set before setBounds, whose resize may already lay the editor out.
    layerEditor.gridArea = { 0, 0, 408, 426 };
    layerEditor.setBounds (14, 66, 1252, 700);
}

juce::String MainView::bankCaption (int bank)
{
    const int first = padNote (0, bank);
    const int last = padNote (15, bank);
    // Bank 0 is "A" and bank 7 is "H"; the letter is clamped to that range.
    return "BANK " + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 7, bank))) + "  -  "
           + midiNoteName (first) + " TO " + midiNoteName (last);
}

void MainView::paint (juce::Graphics& g)
{
    g.fillAll (col::bg);
    if (ctx.view == easyView || ctx.layerEditorOpen)
        return;

    g.setColour (col::textLo);
    ctx.lookAndFeel->drawFitted (g, bankCaption (ctx.bank),
                                 juce::Rectangle<int> (tabStrip.getRight() - 300, tabStrip.getY(), 300,
                                                       tabStrip.getHeight())
                                     .toFloat(),
                                 juce::Justification::centredRight, 11.5f, "Demi Bold", 0.12f);
    g.setColour (col::panelEdge);
    g.fillRect (tabStrip.getX(), tabStrip.getBottom() + 1, tabStrip.getWidth(), 1);
}

//==============================================================================
void MainView::refreshAll (bool force)
{
    ++refreshRuns;

    // The selected layer stays within the pad's used layers (no generation raised).
    const int used = processor.kitModel.getNumUsedLayers (juce::jlimit (0, 127, ctx.selectedPad));
    // With three used layers the index stays within 0 to 2. With none, max (0, 1) - 1 makes it 0,
    // so the upper limit never falls below the lower one.
    ctx.layer = juce::jlimit (0, std::max (used, 1) - 1, ctx.layer);

    // The frame's own part: the effective layer-editor state may have changed.
    const bool open = ctx.view == proView && ctx.layerEditorOpen;
    // Runs before the refreshes below, so that they find the right components visible; the layer
    // editor, for one, is refreshed only while it is visible.
    if (ctx.view != shownView || open != shownLayerEditorOpen)
        updateVisibility();

    refreshHeader (force);
    refreshPadGrid (force);
    refreshShownView (force);
    if (layerEditor.isVisible())
        layerEditor.refresh();
    refreshLibraryPanels();

    if (force)
        repaint();
}

// These callbacks do no refreshing themselves. However many arrive between two ticks, the next
// tick sees a different count and refreshes once.
void MainView::kitModelChanged (KitModel&, KitModel::Change, int, int) { ++changeCounter; }
void MainView::statusChanged (const KitController::StatusMessage& message)
{
    helpLine.setStatus (message.text, message.kind != KitController::StatusMessage::Info);
    ++changeCounter;
}
void MainView::busyChanged (bool, const juce::String&) { ++changeCounter; }
void MainView::historyChanged() { ++changeCounter; }
void MainView::candidatesChanged() { ++changeCounter; }
void MainView::kitFileChanged() { ++changeCounter; }
void MainView::libraryChanged() { ++changeCounter; }

// When its window is activated again (after a menu, say), JUCE hands the focus to the
// component that had it before, without telling the text field that took it meanwhile,
// or to the window itself when nothing inside had it (the first menu of a new window),
// which the editor then takes. Either way the field would stay open, or close, while
// every key went to the pads. The inline field loses the focus for real only by
// closing, and the save-to-bank panel's name is what that panel is for, so while either
// shows, focus on the editor or on the window around it belongs to the field.
bool MainView::focusIsWithTheWindow() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Matches the view or something around it, but not its children: a focus that went to another
    // control inside the view stays there.
    return focused != nullptr && (focused == this || focused->isParentOf (this));
}

juce::TextEditor* MainView::shownField()
{
    // The inline field takes precedence over the bank name. isShowing also requires each parent to
    // be visible, so a field in a hidden window is not returned.
    juce::TextEditor* field = inlineEditor.get();
    if (field == nullptr && saveBankPanel.isVisible())
        field = &saveBankPanel.nameField;
    return field != nullptr && field->isShowing() ? field : nullptr;
}

void MainView::keepFieldFocus()
{
    auto* field = shownField();
    if (field == nullptr || field->hasKeyboardFocus (true))
        return;
    if (focusIsWithTheWindow())
        field->grabKeyboardFocus();
}

void MainView::timerCallback()
{
    tickedTimers->tick();
    deliverQueuedWindowEvents (*this);
    tickLibraryPanels();
    keepFieldFocus();

    // A host restore replaced the "UiState" tree: take it over, zoom included.
    if (processor.uiState != uiStateTree && ! writingUiState)
    {
        readUiState();
        updateVisibility();
        refreshAll (true);
        if (processor.uiState.hasProperty ("scale") && onScaleChosen)
            onScaleChosen ((float) processor.uiState.getProperty ("scale"));
    }

    // Levels move with the sound and not with the kit, so the meters are outside the change test
    // below.
    tickPadMeters();
    tickMasterMeter();
    tickViewMeters();

    const int kitRevision = processor.kitState.getKitRevision();
    const auto hash = paramHash();
    if (kitRevision == seenKitRevision && hash == seenParamHash && changeCounter == seenChangeCounter
        && ctx.generation == seenGeneration)
    {
        refreshShownWaveform();
        if (layerEditor.isVisible())
            layerEditor.tick();
    }
    else
    {
        // The seen values are stored before the refresh. If the refresh itself raises a counter or
        // the generation, the next tick still notices it.
        seenKitRevision = kitRevision;
        seenParamHash = hash;
        seenChangeCounter = changeCounter;
        seenGeneration = ctx.generation;
        refreshAll (false);
    }

    // Fetched once per tick, so the drop zone and the help line show the same state.
    const auto busy = pullBusy();
    showLinkFolderBusy (busy);
    helpLine.setBusy (busy.busy, busy.progress, busy.text);

    // Looked up on every tick, so the help also changes when a component appears or goes under a
    // resting pointer.
    helpLine.setHelp (helpFor (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()));
    helpLine.setVoiceCount (processor.engine.getNumSoundingVoices());

    const auto& meter = processor.engine.getLoudnessMeter();
    // While a reset is pending the meter's old values are passed but ignored, so they cannot
    // reappear after a click. show drops a reading that has not changed.
    helpLine.readout.show (LoudnessReadout::readingFor (processor.engine.isLoudnessResetPending(),
                                                        meter.getTruePeak(), meter.getShortTermLufs(),
                                                        meter.getIntegratedLufs()));
    // What this tick and the events since moved is painted now, in one pass.
    paintPacing.paintPending();
}
}
