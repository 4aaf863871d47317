// The library browser on a library of 100 banks of 50 kits: opening it (both lists
// built and painted) and one keystroke of a search over all banks up to the painted
// result. Time per iteration = ms from the input to the painted browser.

#include "BenchProcessor.h"
#include "app/controller/KitController.h"
#include "ui/main/PluginEditor.h"

#include <benchmark/benchmark.h>

using namespace rmx;

namespace
{
using Instance = rmx::bench::BenchProcessor;

std::shared_ptr<const LibraryListing> bigListing (const juce::File& root)
{
    const char* words[] = { "Deep", "Dusty", "Tech", "House", "Acid", "Broken", "Room", "Tape", "Vinyl", "Garage" };
    auto listing = std::make_shared<LibraryListing>();
    listing->root = root;
    listing->reachable = true;
    for (int b = 0; b < 100; ++b)
    {
        LibraryBank bank;
        bank.name = "Bank " + juce::String (b + 1);
        bank.folder = root.getChildFile (bank.name);
        for (int k = 0; k < 50; ++k)
        {
            LibraryKit kit;
            kit.name = juce::String (words[(b + k) % 10]) + " " + words[(k * 7) % 10] + " " + juce::String (k + 1);
            kit.bank = bank.name;
            kit.file = bank.folder.getChildFile (kit.name + ".rmkit");
            kit.isFolder = k % 3 == 0;
            bank.kits.push_back (kit);
        }
        listing->banks.push_back (std::move (bank));
    }
    return listing;
}

struct Browser
{
    Instance instance;
    RuskarEditor editor { *instance.processor };
    ui::LibraryBrowser& browser = editor.mainView->libraryBrowser;
    juce::Image image { juce::Image::ARGB, 940, 680, true, juce::SoftwareImageType() };

    Browser()
    {
        editor.mainView->showLibraryPanel (browser);
        instance.processor->controller->library = bigListing (instance.folder.getChildFile ("Kits"));
    }

    void paint()
    {
        juce::Graphics g (image);
        browser.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (1, 1));
    }
};

void BM_BrowserOpen (benchmark::State& state)
{
    Browser b;
    for (auto _ : state)
    {
        b.browser.seenListing = nullptr;
        b.browser.refresh();
        b.paint();
    }
    state.SetLabel (juce::String ((int) b.browser.kitList.rows.size()).toStdString() + " kit rows");
}

void BM_BrowserSearchKeystroke (benchmark::State& state)
{
    Browser b;
    b.browser.refresh();
    const juce::String typed ("dusty tape");
    int i = 0;
    for (auto _ : state)
    {
        // Each iteration is the next keystroke of the query, the last one starting over.
        i = i % typed.length() + 1;
        b.browser.searchField.setText (typed.substring (0, i), false);
        b.browser.updateKitList();
        b.paint();
    }
    state.SetLabel (juce::String ((int) b.browser.kitList.rows.size()).toStdString() + " results");
}
}

BENCHMARK (BM_BrowserOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BrowserSearchKeystroke)->Unit (benchmark::kMillisecond);
