// Painting the whole editor in the software renderer, as a host repaints its window:
// the easy and the pro view at zoom 1.0 and 2.0. Time per iteration = ms per frame.
// BM_PaintFlashingPads: one tick while 16 pads play, as the window repaints it: every
// cell's flash moved, the easy view's pad grid painted at zoom 0.8333 (an editor fitted
// into a smaller host window) and 1.0. Time per iteration = ms per tick.

#include "BenchProcessor.h"
#include "ui/main/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

using namespace rmx;

namespace
{
using Instance = rmx::bench::BenchProcessor;

/** Whether the area of the image holds painted pixels of more than one colour (a
    sample on a grid of 8-pixel steps): an editor that painted nothing, or one plain
    fill, fails. */
bool paintedDetail (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    bool painted = false, varied = false;
    const auto first = image.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); y += 8)
        for (int x = area.getX(); x < area.getRight(); x += 8)
        {
            const auto c = image.getPixelAt (x, y);
            painted = painted || c.getAlpha() != 0;
            varied = varied || c != first;
        }
    return painted && varied;
}

/** Why the benchmark cannot time a paint of the editor; null when it can. */
const char* cannotPaint (const RuskarEditor& editor)
{
    return editor.getWidth() <= 0 || editor.getHeight() <= 0 ? "the editor has no size" : nullptr;
}

void paintEditor (benchmark::State& state, const char* view)
{
    Instance instance;
    const double scale = (double) state.range (0) / 10.0;
    instance.processor->uiState.setProperty ("scale", scale, nullptr);
    instance.processor->uiState.setProperty ("view", view, nullptr);
    RuskarEditor editor (*instance.processor);
    if (const auto* problem = cannotPaint (editor))
    {
        state.SkipWithError (problem);
        return;
    }

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
    if (! paintedDetail (image, image.getBounds()))
        state.SkipWithError ("the editor painted nothing but one plain colour");
    state.SetLabel ((juce::String (editor.getWidth()) + " x " + juce::String (editor.getHeight())).toStdString());
}

void BM_PaintFlashingPads (benchmark::State& state)
{
    Instance instance;
    const double scale = (double) state.range (0) / 10000.0;
    instance.processor->uiState.setProperty ("scale", scale, nullptr);
    instance.processor->uiState.setProperty ("view", "easy", nullptr);
    RuskarEditor editor (*instance.processor);
    auto& grid = editor.mainView->padGrid;
    const auto area = editor.getLocalArea (&grid, grid.getLocalBounds());
    if (const auto* problem = cannotPaint (editor))
    {
        state.SkipWithError (problem);
        return;
    }
    bool onShow = true;
    for (juce::Component* c = &grid; c != nullptr && c != &editor; c = c->getParentComponent())
        onShow = onShow && c->isVisible() && c->getParentComponent() != nullptr;
    if (! onShow || area.getIntersection (editor.getLocalBounds()).isEmpty())
    {
        state.SkipWithError ("the pad grid is not on show in the easy view");
        return;
    }

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    float flash = 1.0f;
    for (auto _ : state)
    {
        flash = flash < 0.04f ? 1.0f : flash * 0.78f;   // the meters' decay: a new step each tick
        for (int s = 0; s < 16; ++s)
            grid.showMeter (s, flash, 0.5f * flash);
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (area.getCentreX(), area.getCentreY()));
    }
    if (! paintedDetail (image, area))
        state.SkipWithError ("the pad grid painted nothing but one plain colour");
}

void BM_PaintEasy (benchmark::State& state) { paintEditor (state, "easy"); }
void BM_PaintPro (benchmark::State& state) { paintEditor (state, "pro"); }
}

BENCHMARK (BM_PaintEasy)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintPro)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintFlashingPads)->Arg (8333)->Arg (10000)->Unit (benchmark::kMillisecond);
