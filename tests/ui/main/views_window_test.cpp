// The views in a real window: what the display shows after an edit that was not made on
// the view (an undo), the playhead while a long sample sounds, and a remembered size
// larger than the screen. Drags and clicks come through XTEST; pixels are read back from
// the display, so a view that was not repainted shows up as stale pixels.

#include "ui/main/EditorWindow.h"
#include "app/AppPaths.h"
#include "common/MemorySample.h"
#include "common/Sanitizers.h"
#include "common/ScreenPixels.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "ui/widgets/Dialogs.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <limits>

namespace rmx::ui::test
{
namespace
{
using rmx::test::pumpFor;
using rmx::test::pumpUntil;

constexpr int pad = 36; // slot 0 of bank A, the pad the editor shows first

// How soon the display must show a change: well within the once-a-second paint wake that
// a window left to it waits for. The regular build shows a new window in 30-90 ms and the
// editor's repaint within the ten ticks a test waits. A sanitizer's build paints and reads
// the display back several times slower, the more so beside other tests: a new window
// took 150-970 ms there and a tick that repaints the editor 0.2-1.5 s, so there a change
// cannot be told from one the wake brought. Those tests then check only that the window
// or the repaint comes (within `displayWaitMs`) and is right, and watch the playhead longer.
constexpr int displayWaitMs = rmx::test::underSanitizer ? 5000 : 1500;
constexpr double windowShownWithinMs = rmx::test::underSanitizer ? std::numeric_limits<double>::infinity() : 400.0;
constexpr int playheadWatchMs = rmx::test::underSanitizer ? 15000 : 1500;

/** After the ten ticks a test waited for the editor's repaint, whether `shown` holds:
    at once in the regular build, within `displayWaitMs` in a sanitizer's. */
bool shownAfterTheRepaint (const std::function<bool()>& shown)
{
    return rmx::test::underSanitizer ? pumpUntil (shown, displayWaitMs) : shown();
}

struct ViewsWindowTest : EditorWindowTest
{
    /** A ten-second sample on layer 0 of the pad, shown in the easy view. */
    void giveLongSample()
    {
        const auto s = rmx::test::makeMonoSample (48000 * 10, [] (int i) { return 0.4f * std::sin ((float) i * 0.05f); }, "long");
        processor->kitState.setPadValue (pad, PadParam::source, 0.0f);
        processor->kitState.setSynthModel (pad, 0);
        processor->kitModel.setLayerSample (pad, 0, s);
        processor->uiState.setProperty ("pad", pad, nullptr);
        processor->uiState.setProperty ("view", "easy", nullptr);
    }

    WaveformView& waveform() { return view().soundPanel.waveform; }

    float waveWidth() { return (float) juce::jmax (waveform().getWidth() - 20, 0); }
    float waveBottom() { return 24.0f + (float) juce::jmax (juce::jmax (waveform().getHeight() - 16, 0) - 16, 0); }
    float xOf (double fraction) { return 10.0f + waveWidth() * (float) fraction; }

    /** The colour the display shows at a point of the waveform view. */
    juce::Colour shownAt (juce::Point<float> local)
    {
        const auto at = rmx::test::XTestInput::screenPoint (waveform(), local.roundToInt());
        const auto pixels = rmx::test::grabScreen (at.x, at.y, 1, 1);
        return juce::Colour (pixels.isEmpty() ? 0u : pixels.at (at.x, at.y));
    }

    static bool isBright (juce::Colour c) { return c.getRed() > 170 && c.getGreen() > 170 && c.getBlue() > 170; }

    float startValue() { return processor->kitState.getLayerValue (pad, 0, LayerParam::start); }

    /** Saves what the display shows of the editor when TAMBERLO_SCREENSHOTS names a folder. */
    void screenshot (const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("TAMBERLO_SCREENSHOTS", {});
        if (folder.isEmpty())
            return;
        const auto origin = rmx::test::XTestInput::screenPoint (*editor, {});
        const auto pixels = rmx::test::grabScreen (origin.x, origin.y, editor->getWidth(), editor->getHeight());
        if (pixels.isEmpty())
            return;
        juce::Image image (juce::Image::ARGB, pixels.width, pixels.height, false);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                image.setPixelAt (x, y, juce::Colour (pixels.at (origin.x + x, origin.y + y)));
        juce::FileOutputStream out (juce::File (folder).getChildFile (name + ".png"));
        if (out.openedOk() && out.setPosition (0) && out.truncate().wasOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (ViewsWindowTest, AfterAnUndoTheStartHandleIsDrawnWhereTheKnobSays)
{
    giveLongSample();
    openWindow();
    ASSERT_TRUE (pumpUntil ([this] { return waveform().isShowing() && ! waveform().outline.isEmpty(); }));
    ASSERT_EQ (startValue(), 0.0f);

    // Drag the "S" handle from the start to 40 % of the sample, through the display.
    const float y = waveBottom() - 40.0f;
    input.drag (rmx::test::XTestInput::screenPoint (waveform(), juce::Point<float> (xOf (0.0), y).roundToInt()),
                rmx::test::XTestInput::screenPoint (waveform(), juce::Point<float> (xOf (0.4), y).roundToInt()));
    ASSERT_TRUE (pumpUntil ([this] { return std::abs (startValue() - 0.4f) < 0.01f; })) << startValue();
    const float dragged = startValue();
    // Away from the view: a handle under the mouse is drawn in the accent colour.
    input.moveTo (rmx::test::XTestInput::screenPoint (view().header, { 2, 2 }));

    // The tag of the start handle ("S", bright) sits right of its line at the bottom.
    const auto tagPixel = [this] (double fraction) { return juce::Point<float> (xOf (fraction) + 2.0f, waveBottom() - 2.0f); };
    const bool shown = pumpUntil ([&] { return isBright (shownAt (tagPixel (dragged))); }, 3000);
    screenshot ("waveform-after-drag");
    ASSERT_TRUE (shown) << shownAt (tagPixel (dragged)).toDisplayString (false);

    // Undo with the UNDO button: the edit is made elsewhere, the view must follow.
    input.click (view().header.undoButton);
    ASSERT_TRUE (pumpUntil ([this] { return startValue() == 0.0f; }));
    pumpFor (300); // ten refresh ticks: time enough for the display to show the repaint

    EXPECT_TRUE (shownAfterTheRepaint ([&] { return isBright (shownAt (tagPixel (0.0))); }))
        << "the start tag is drawn at the start: " << shownAt (tagPixel (0.0)).toDisplayString (false);
    EXPECT_FALSE (isBright (shownAt (tagPixel (dragged)))) << "no stale tag where the drag left it: "
                                                           << shownAt (tagPixel (dragged)).toDisplayString (false);
    screenshot ("waveform-after-undo");
}

TEST_F (ViewsWindowTest, ThePlayheadAdvancesWhileALongSampleSounds)
{
    giveLongSample();
    openWindow();
    ASSERT_TRUE (pumpUntil ([this] { return waveform().isShowing() && ! waveform().outline.isEmpty(); }));
    EXPECT_LT (waveform().playhead, 0.0f);

    // The host plays the pad; audio runs in real time while the editor's own timer runs.
    juce::AudioBuffer<float> out (processor->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer noteOn;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, pad, (juce::uint8) 120), 0);
    processor->processBlock (out, noteOn);

    std::vector<float> seen;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) playheadWatchMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        juce::MidiBuffer none;
        processor->processBlock (out, none); // about 10 ms of audio
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        if (seen.empty() || waveform().playhead != seen.back())
            seen.push_back (waveform().playhead);
    }
    ASSERT_GE (seen.size(), 5u) << "the playhead moved at most " << seen.size() << " times in " << playheadWatchMs << " ms";
    EXPECT_GT (seen.back(), 0.0f);
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));

    // With the audio paused the playhead stays; the display shows its white line there.
    pumpFor (300);
    float at = waveform().playhead;
    ASSERT_GT (at, 0.0f);
    // The 1.5 px white line, blended with the outline at its edges, lights the columns
    // around its x far above the outline's colour.
    juce::String seenColours;
    const bool white = shownAfterTheRepaint ([&]
    {
        at = waveform().playhead;
        seenColours.clear();
        bool lit = false;
        for (int dx = -1; dx <= 1; ++dx)
        {
            const auto c = shownAt ({ std::floor (xOf (at)) + (float) dx, waveBottom() - 60.0f });
            lit = lit || (c.getRed() > 200 && c.getGreen() > 180 && c.getBlue() > 180);
            seenColours << c.toDisplayString (false) << " ";
        }
        return lit;
    });
    EXPECT_TRUE (white) << "at x " << xOf (at) << ": " << seenColours;
}

// A menu closing from a message leaves the events that repaint what it covered waiting
// in the display's queue; with the mouse still, nothing else would bring them in.
TEST_F (ViewsWindowTest, WhatAClosedMenuCoveredIsShownAgainWithoutFurtherInput)
{
    openWindow();
    pumpFor (300);
    const auto origin = rmx::test::XTestInput::screenPoint (*editor, {});
    const auto before = rmx::test::grabScreen (origin.x, origin.y, editor->getWidth(), editor->getHeight());
    ASSERT_FALSE (before.isEmpty());

    auto& cell = *view().padGrid.pads[5];
    input.click (cell, 3);
    juce::Rectangle<int> menuArea;
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c != window.get() && c->isShowing())
                menuArea = c->getScreenBounds();
        return ! menuArea.isEmpty();
    })) << "the pad menu did not open";
    input.tap ("Escape");
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c != window.get() && c->isShowing())
                return false;
        return true;
    })) << "Escape did not close the menu";

    // Where the menu was over the pads, leaving out the pad under the pointer and its edge
    // (its hover and selected look), the display shows the pads as before.
    const auto covered = menuArea.getIntersection (view().padGrid.getScreenBounds());
    const auto hovered = cell.getScreenBounds().expanded (4);
    const auto farApart = [] (std::uint32_t a, std::uint32_t b)
    {
        int d = 0;
        for (int shift : { 0, 8, 16 })
            d += std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff));
        return d > 24;
    };
    ASSERT_GT (covered.getWidth() * covered.getHeight(), 10000);
    int checked = 0, differing = 0;
    const bool restored = pumpUntil ([&]
    {
        const auto now = rmx::test::grabScreen (covered.getX(), covered.getY(), covered.getWidth(), covered.getHeight());
        checked = differing = 0;
        for (int y = covered.getY(); y < covered.getBottom(); y += 3)
            for (int x = covered.getX(); x < covered.getRight(); x += 3)
                if (! hovered.contains (x, y))
                {
                    ++checked;
                    differing += farApart (now.at (x, y), before.at (x, y)) ? 1 : 0;
                }
        return checked > 0 && differing * 100 < checked;
    }, displayWaitMs);
    EXPECT_TRUE (restored) << differing << " of " << checked << " points still differ from the picture before the menu";
}

// While an editor is open the window's own paint wake comes once a second; what moves
// reaches the display on the editor's tick. Five hits one after another each light their
// pad on screen well within that second: were the window left to its own wake, they all
// would only with a chance of about one in a hundred.
TEST_F (ViewsWindowTest, AHitLightsItsPadOnScreenWithinAFewTicks)
{
    openWindow();
    pumpFor (300);
    juce::AudioBuffer<float> out (processor->getTotalNumOutputChannels(), 512);
    for (int slot : { 0, 5, 10, 15, 6 })
    {
        auto& cell = *view().padGrid.pads[(size_t) slot];
        const auto area = cell.getScreenBounds().reduced (6);
        const auto before = rmx::test::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
        ASSERT_FALSE (before.isEmpty());

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + slot, (juce::uint8) 127), 0);
        out.clear();
        processor->processBlock (out, midi);

        int differing = 0;
        const bool lit = pumpUntil ([&]
        {
            const auto now = rmx::test::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
            differing = 0;
            for (int y = area.getY(); y < area.getBottom(); y += 2)
                for (int x = area.getX(); x < area.getRight(); x += 2)
                    differing += now.at (x, y) != before.at (x, y) ? 1 : 0;
            return differing > 50;
        }, 400);
        EXPECT_TRUE (lit) << "slot " << slot << ": " << differing << " points changed within 400 ms of the hit";
        pumpFor (100);
    }
}

/** The share (0..1) of a component's pixels on the display that differ from how it
    paints now; 1 when the display cannot be read. */
double staleShare (juce::Component& editor, juce::Component& c)
{
    const auto area = editor.getLocalArea (&c, c.getLocalBounds());
    const auto painted = editor.createComponentSnapshot (area, true, 1.0f);
    const auto origin = rmx::test::XTestInput::screenPoint (c, {});
    const auto screen = rmx::test::grabScreen (origin.x, origin.y, area.getWidth(), area.getHeight());
    if (screen.isEmpty() || painted.getWidth() != area.getWidth())
        return 1.0;
    int differing = 0;
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto want = painted.getPixelAt (x, y);
            const auto got = juce::Colour (screen.at (origin.x + x, origin.y + y));
            differing += std::abs (want.getRed() - got.getRed()) + std::abs (want.getGreen() - got.getGreen())
                                 + std::abs (want.getBlue() - got.getBlue()) > 24 ? 1 : 0;
        }
    return (double) differing / (double) juce::jmax (1, area.getWidth() * area.getHeight());
}

// The easy view's MACROS strip after a folder is linked to a kit with named macros: the
// linked kit's macros have no names, their values stay, and the display must show
// "MACRO 1" to "MACRO 8" after the refresh ticks, not the names of the kit before.
TEST_F (ViewsWindowTest, TheMacroStripOnScreenShowsTheLinkedKitsMacroNames)
{
    auto& controller = *processor->controller;
    const auto idle = [&] {
        return ! controller.isBusyWithOtherWork() && ! controller.libraryWorker->isActive()
               && MainView::samplesLoading (processor->kitModel) == 0;
    };
    ASSERT_TRUE (pumpUntil (idle)) << "the factory bank was not installed";
    controller.openKit (AppPaths::kitDirectory().getChildFile ("Factory").getChildFile ("Techno.rmkit"));
    ASSERT_EQ (processor->kitModel.macros[0].name, "Kick Length");
    processor->uiState.setProperty ("view", "easy", nullptr);
    openWindow();
    ASSERT_FALSE (HasFatalFailure());

    auto& strip = view().kitBar.macros;
    auto& first = *strip.items.front().knob;
    ASSERT_TRUE (pumpUntil ([&] { return staleShare (*editor, first) < 0.01; }, 3000))
        << "the display never showed the strip as it paints (" << staleShare (*editor, first) << ")";
    const auto before = editor->createComponentSnapshot (editor->getLocalArea (&first, first.getLocalBounds()), true, 1.0f);

    const auto folder = env.root().getChildFile ("Drums");
    folder.createDirectory();
    juce::AudioBuffer<float> hit (1, 4800);
    for (int i = 0; i < hit.getNumSamples(); ++i)
        hit.setSample (0, i, 0.5f * std::sin ((float) i * 0.01f));
    for (const char* file : { "Kick.wav", "Snare.wav", "Hat.wav" })
    {
        auto stream = folder.getChildFile (file).createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release(); // the writer owns it now
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (hit, 0, hit.getNumSamples()));
    }
    controller.linkFolder (folder);
    ASSERT_TRUE (pumpUntil ([&] { return processor->kitModel.sourceFolder == folder.getFullPathName() && idle(); }))
        << "the folder was not linked";
    pumpFor (300); // ten refresh ticks: time enough for the display to show the repaint

    // The first knob paints another picture now ("MACRO 1"), so a stale one would show.
    const auto after = editor->createComponentSnapshot (editor->getLocalArea (&first, first.getLocalBounds()), true, 1.0f);
    int changed = 0;
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            changed += after.getPixelAt (x, y) != before.getPixelAt (x, y) ? 1 : 0;
    ASSERT_GT (changed, 30) << "the knob paints the same picture with the new name";

    for (size_t m = 0; m < strip.items.size(); ++m)
    {
        auto& knob = *strip.items[m].knob;
        EXPECT_EQ (knob.getTitle(), "Macro " + juce::String ((int) m + 1));
        EXPECT_LT (staleShare (*editor, knob), 0.01) << "the display shows a stale macro " << (int) m + 1;
    }
    screenshot ("macro-strip-after-link");
}

TEST_F (ViewsWindowTest, ARememberedSizeLargerThanTheScreenIsReducedAndNotOffered)
{
    // 200 % of 1280 x 800 on the 1600 x 1000 screen of the test command.
    processor->uiState.setProperty ("scale", 2.0, nullptr);
    openWindow();
    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (editor->getWidth(), area.getWidth());
    EXPECT_LE (editor->getHeight(), area.getHeight());
    EXPECT_GE (editor->getWidth(), 896) << "not below 70 %";

    std::vector<int> offered;
    const auto menu = view().mainMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (const auto& item = it.getItem(); item.itemID >= 100 && item.itemID <= 106 && item.isEnabled)
            offered.push_back (item.itemID);
    // 125 % (1600 x 1000) fits the screen only without a title bar or panel.
    ASSERT_FALSE (offered.empty());
    EXPECT_EQ (offered.front(), 100);
    EXPECT_LE (offered.back(), 104);
    for (int id : offered)
        EXPECT_LE (juce::roundToInt (1280.0f * MainView::scales[id - 100]), area.getWidth()) << id;
}

/** Pumps until the display shows `window` as it paints itself (95 % of points sampled
    over it alike), at most `displayWaitMs`; the milliseconds from `since` until then, or -1. */
double msUntilShownAsPainted (juce::Component& window, double since)
{
    int checked = 0, matching = 0;
    const bool shown = pumpUntil ([&]
    {
        if (! window.isShowing())
            return false;
        const auto area = window.getScreenBounds();
        const auto painted = window.createComponentSnapshot (window.getLocalBounds());
        const auto screen = rmx::test::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
        if (screen.isEmpty())
            return false;
        checked = matching = 0;
        for (int y = 4; y < area.getHeight() - 4; y += 5)
            for (int x = 4; x < area.getWidth() - 4; x += 5)
            {
                const auto want = painted.getPixelAt (x, y);
                const auto got = juce::Colour (screen.at (area.getX() + x, area.getY() + y));
                const int d = std::abs (want.getRed() - got.getRed()) + std::abs (want.getGreen() - got.getGreen())
                            + std::abs (want.getBlue() - got.getBlue());
                ++checked;
                matching += d <= 24 ? 1 : 0;
            }
        return checked > 0 && matching * 100 >= checked * 95;
    }, displayWaitMs);
    return shown ? juce::Time::getMillisecondCounterHiRes() - since : -1.0;
}

// Other windows of the process: while an editor is open the windows' own paint wake
// comes once a second, so one left to it would show blank or late. Three times over,
// each shows on the display as it paints itself well within that second.
TEST_F (ViewsWindowTest, AMessageBoxIsOnTheDisplayWithinAFewTicks)
{
    openWindow();
    pumpFor (300);

    for (int round = 0; round < 3; ++round)
    {
        Dialogs::Request request;
        request.title = "Delete kit";
        request.message = "Move the kit \"Round " + juce::String (round) + "\" to the Trash?";
        request.buttons = { "Delete", "Cancel" };
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        Dialogs::show (*editor, request, [] (const Dialogs::Answer&) {});

        auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (box, nullptr);
        const auto took = msUntilShownAsPainted (*box, opened);
        EXPECT_GE (took, 0.0) << "round " << round << ": the display never showed the box";
        EXPECT_LT (took, windowShownWithinMs) << "round " << round << ": the box reached the display only after " << took << " ms";

        box->exitModalState (1);
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        pumpFor (100);
    }
}

// The Standalone's audio and MIDI settings: a dialog window holding JUCE's device selector.
TEST_F (ViewsWindowTest, TheAudioSettingsWindowIsOnTheDisplayWithinAFewTicks)
{
    openWindow();
    pumpFor (300);
    juce::AudioDeviceManager devices;

    for (int round = 0; round < 3; ++round)
    {
        juce::DialogWindow::LaunchOptions o;
        o.content.setOwned (new juce::AudioDeviceSelectorComponent (devices, 0, 0, 0, 2, true, false, true, false));
        o.content->setSize (500, 450);
        o.dialogTitle = "Audio/MIDI Settings";
        o.useNativeTitleBar = false;
        o.resizable = false;
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::DialogWindow> settings (o.create());
        settings->setVisible (true);

        const auto took = msUntilShownAsPainted (*settings, opened);
        EXPECT_GE (took, 0.0) << "round " << round << ": the display never showed the settings window";
        EXPECT_LT (took, windowShownWithinMs) << "round " << round << ": the settings window reached the display only after " << took << " ms";

        settings.reset();
        pumpFor (100);
    }
}
}
}
