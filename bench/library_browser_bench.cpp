// The library browser on a library of 100 banks of 50 kits: opening it (both lists
// built and painted) and one keystroke of a search over all banks up to the painted
// result. Time per iteration = ms from the input to the painted browser.

#include "BenchProcessor.h"
#include "app/controller/KitController.h"
#include "ui/main/PluginEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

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

    static int entries (const ui::RowList& list)
    {
        int n = 0;
        for (const auto& row : list.rows)
            n += row.header ? 0 : 1;
        return n;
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

    // The browser took the listing and built both lists from it.
    if (b.browser.seenListing != b.instance.processor->controller->library)
        state.SkipWithError ("the browser did not take the library listing");
    else if (Browser::entries (b.browser.bankList) < 100 || Browser::entries (b.browser.kitList) == 0)
        state.SkipWithError (("the browser lists " + std::to_string (Browser::entries (b.browser.bankList))
                              + " of the 100 banks and " + std::to_string (Browser::entries (b.browser.kitList))
                              + " kits").c_str());
    state.SetLabel (juce::String ((int) b.browser.kitList.rows.size()).toStdString() + " kit rows");
}

void BM_BrowserSearchKeystroke (benchmark::State& state)
{
    Browser b;
    b.browser.refresh();
    const juce::String typed ("dusty tape");
    int i = 0;
    const int everyKit = Browser::entries (b.browser.kitList);
    for (auto _ : state)
    {
        // Each iteration is the next keystroke of the query, the last one starting over.
        i = i % typed.length() + 1;
        b.browser.searchField.setText (typed.substring (0, i), false);
        b.browser.updateKitList();
        b.paint();
    }

    // Untimed: the whole query finds the kits named with both words, and only those.
    b.browser.searchField.setText (typed, false);
    b.browser.updateKitList();
    const int found = Browser::entries (b.browser.kitList);
    if (found == 0 || found >= std::max (everyKit, 100 * 50))
        state.SkipWithError (("the search for \"dusty tape\" listed " + std::to_string (found) + " kits").c_str());
    state.SetLabel (juce::String ((int) b.browser.kitList.rows.size()).toStdString() + " results");
}
}

BENCHMARK (BM_BrowserOpen)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BrowserSearchKeystroke)->Unit (benchmark::kMillisecond);
