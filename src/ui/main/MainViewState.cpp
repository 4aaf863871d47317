// Which view and tab the main view shows, and the view state kept in "UiState".

#include "ui/main/MainView.h"

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"

namespace rmx::ui
{
// Derives what shows from ctx.view, ctx.layerEditorOpen and ctx.proTab, so callers change the
// context first and then call this. An open layer editor takes the place of the pad editor, the
// tab buttons and the tab panels.
void MainView::updateVisibility()
{
    const bool pro = ctx.view == proView;
    // The flag counts only in the pro view; in the easy view it may stay set without effect.
    const bool open = pro && ctx.layerEditorOpen;

    soundPanel.setVisible (! pro);
    kitBar.setVisible (! pro);
    padEditor.setVisible (pro && ! open);
    layerEditor.setVisible (open);
    for (int i = 0; i < 3; ++i)
    {
        tabButtons[(size_t) i]->setVisible (pro && ! open);
        tabButtons[(size_t) i]->setToggleState (ctx.proTab == i, juce::dontSendNotification);
    }
    const bool panels = pro && ! open;
    mixerPanel.setVisible (panels && ctx.proTab == 0);
    fxPanel.setVisible (panels && ctx.proTab == 1);
    macroPanel.setVisible (panels && ctx.proTab == 2);

    padGrid.resized();

    // A tab change alone only swaps which panel is visible, so the full layout and repaint run
    // just when the view or the layer editor changed.
    if ((int) ctx.view != shownView || open != shownLayerEditorOpen)
    {
        shownView = (int) ctx.view;
        shownLayerEditorOpen = open;
        resized();
        repaint();
    }
}

void MainView::setView (View view)
{
    if (view == ctx.view)
        return;
    ctx.view = view;
    if (ctx.controller != nullptr)
        ctx.controller->setUiSetting ("lastView", view == proView ? "pro" : "easy");
    updateVisibility();
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

void MainView::selectTab (int index)
{
    ctx.proTab = index;
    updateVisibility();
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

void MainView::readUiState()
{
    uiStateTree = processor.uiState;
    const auto& t = uiStateTree;

    // A stored "view" wins, then the "lastView" setting that setView saves, then easy. Any text
    // other than "pro" gives the easy view.
    const auto viewText = t.hasProperty ("view") ? t.getProperty ("view").toString()
                                                 : ctx.controller != nullptr
                                                       ? ctx.controller->getUiSetting ("lastView", "easy").toString()
                                                       : juce::String ("easy");
    ctx.view = viewText == "pro" ? proView : easyView;

    // Stored values and fallbacks are clamped alike: a stored pad of 200 becomes 127 and a bank of
    // -1 becomes 0.
    const auto readInt = [&t] (const char* key, int fallback, int maximum) {
        return juce::jlimit (0, maximum, t.hasProperty (key) ? (int) t.getProperty (key) : fallback);
    };
    ctx.bank = readInt ("bank", 0, 7);
    ctx.selectedPad = readInt ("pad", 36, 127);
    ctx.selection = { ctx.selectedPad };
    // The pad isn't looked at yet: the pad editor moves a synth pad off group 0 itself.
    ctx.group = PadEditor::groupShownFor (readInt ("group", 2, 7), false);
    ctx.proTab = readInt ("proTab", 0, 2);
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    // With nothing stored, the pad keys start on in the standalone and off inside a host.
    ctx.keys = t.hasProperty ("keys") ? (bool) t.getProperty ("keys") : standalone;
    ctx.layer = readInt ("layer", 0, 7);
    ctx.macro = readInt ("macro", 0, 15);

    if (t.hasProperty ("audition") && ctx.controller != nullptr)
    {
        const bool stored = (bool) t.getProperty ("audition");
        // Compares with the effective value, so a stored "on" makes no call while the settings are
        // still unread.
        if (stored != autoAudition())
            ctx.controller->setAutoAudition (stored);
    }
}

bool MainView::autoAudition() const
{
    // Before the settings were read, auditioning counts as on.
    const auto* c = ctx.controller;
    return c == nullptr || ! c->settings.loaded || c->settings.autoAudition;
}

void MainView::writeUiState()
{
    // ValueTree listeners run synchronously inside setProperty, so the flag is up for exactly as
    // long as these writes can call back.
    writingUiState = true;
    // Copying a ValueTree shares its node, so the writes land in the processor's own tree. An
    // invalid tree gets none.
    auto t = processor.uiState;
    if (t.isValid())
    {
        t.setProperty ("view", ctx.view == proView ? "pro" : "easy", nullptr);
        t.setProperty ("bank", ctx.bank, nullptr);
        t.setProperty ("pad", ctx.selectedPad, nullptr);
        t.setProperty ("group", ctx.group, nullptr);
        t.setProperty ("proTab", ctx.proTab, nullptr);
        t.setProperty ("keys", ctx.keys, nullptr);
        t.setProperty ("layer", ctx.layer, nullptr);
        t.setProperty ("macro", ctx.macro, nullptr);
        t.setProperty ("audition", autoAudition(), nullptr);
    }
    writingUiState = false;
    uiStateTree = processor.uiState;
    refreshAll (false);
}
}
