/*
 * Updates just the bottom panel in use: the easy view has its knob bar, while the pro view has the
 * tab picked by ctx.proTab, which rests while the layer editor is open.
 */
#include "ui/main/MainView.h"

#include "engine/Engine.h"
#include "processor/PluginProcessor.h"

namespace rmx::ui
{
void MainView::refreshBottomPanels (bool force)
{
    if (ctx.view == easyView)
    {
        kitBar.refreshKnobs();
        return;
    }
    if (ctx.layerEditorOpen)
        return;

    if (ctx.proTab == 0)
        mixerPanel.refresh (force);
    else if (ctx.proTab == 1)
        fxPanel.refresh();
    else if (ctx.proTab == 2)
        macroPanel.refresh();
}

void MainView::updateTabMeters()
{
    if (ctx.view != proView || ctx.layerEditorOpen)
        return;

    // Tab 2, the macros, has no meters to update.
    if (ctx.proTab == 0)
        mixerPanel.updateMeters();
    else if (ctx.proTab == 1)
        fxPanel.setReductions (processor.engine.getMasterFx().getCompressorReductionDb(),
                               processor.engine.getMasterFx().getLimiterReductionDb());
}
}
