// Painting the whole editor in the software renderer, as a host repaints its window:
// the easy and the pro view at zoom 1.0 and 2.0. Time per iteration = ms per frame.

#include "BenchProcessor.h"
#include "ui/main/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

using namespace rmx;

namespace
{
using Instance = rmx::bench::BenchProcessor;

void paintEditor (benchmark::State& state, const char* view)
{
    Instance instance;
    const double scale = (double) state.range (0) / 10.0;
    instance.processor->uiState.setProperty ("scale", scale, nullptr);
    instance.processor->uiState.setProperty ("view", view, nullptr);
    RuskarEditor editor (*instance.processor);

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
    state.SetLabel ((juce::String (editor.getWidth()) + " x " + juce::String (editor.getHeight())).toStdString());
}

void BM_PaintEasy (benchmark::State& state) { paintEditor (state, "easy"); }
void BM_PaintPro (benchmark::State& state) { paintEditor (state, "pro"); }
}

BENCHMARK (BM_PaintEasy)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintPro)->Arg (10)->Arg (20)->Unit (benchmark::kMillisecond);
