// The effects panel: its knobs and sections, the layout of the two rows, the
// gain-reduction meters, the dimming of knobs and the limiter's title.

#include "ui/controls/UiFixture.h"
#include "ui/main/FxPanel.h"
#include "model/ParamInfo.h"

#include <set>
#include <stdexcept>

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Checks the effects panel without opening a window: the tests size a panel built on the fixture's
// context, feed it meter values or controller parameters, then read its sections, its knobs and
// the pixels it paints. The two lookups search the live panel, so a changed title or a lost
// parameter fails the test that asks for it. After writing parameters or the quality level the
// tests call refresh() themselves before they look at dimming or titles, while setReductions() is
// checked without it.
struct FxPanelTest : UiFixture
{
    FxPanel panel { ctx };

    KnobSection& section (const juce::String& title)
    {
        // A prefix is enough, so "LIMITER" still finds its section when the title goes on with the
        // true-peak text.
        for (auto& s : panel.sections)
            if (s->title.startsWith (title))
                return *s;
        throw std::runtime_error ("no section");
    }

    // Compares the index alone and takes the first match. That is enough because the first test
    // proves that the knobs share one kind and no index occurs twice.
    Knob& knob (int host)
    {
        for (auto& s : panel.sections)
            for (auto& item : s->items)
                if (item.knob->ref.index == host)
                    return *item.knob;
        throw std::runtime_error ("no knob");
    }

    juce::Image render()
    {
        // The image starts out transparent and receives only what the panel's own paint() draws;
        // child components such as the knobs are not in it.
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paint (g);
        return image;
    }
};

TEST_F (FxPanelTest, SixSectionsHoldTheFirst34HostParameters)
{
    EXPECT_EQ (panel.getComponentID(), "fx");
    const char* const titles[] = { "REVERB  (SEND A)", "DELAY  (SEND B)", "BUS COMPRESSOR", "SATURATION", "LIMITER", "MASTER" };
    const int rows[] = { 0, 0, 1, 1, 1, 1 };
    ASSERT_EQ (panel.sections.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (panel.sections[i]->title, titles[i]);
        EXPECT_EQ (panel.rows[i], rows[i]);
    }
    EXPECT_EQ (panel.limiterSection, panel.sections[4].get());
    EXPECT_FLOAT_EQ (panel.sections[2]->extraUnits, 0.7f);
    EXPECT_FLOAT_EQ (panel.sections[4]->extraUnits, 0.5f);

    std::set<int> seen;
    for (auto& s : panel.sections)
        for (auto& item : s->items)
        {
            const auto& k = *item.knob;
            const auto& info = hostParamInfo (k.ref.index);
            EXPECT_EQ (k.ref.kind, 2);
            EXPECT_EQ (k.getComponentID(), "fx." + juce::String (info.id));
            EXPECT_EQ (k.getTitle(), info.name);
            EXPECT_EQ (k.getHelpText(), info.help);
            EXPECT_EQ (k.colour, s->colour);
            EXPECT_TRUE (seen.insert (k.ref.index).second);
        }
    // 34 different indices with 33 as the largest leave no gap from 0 to 33.
    EXPECT_EQ (seen.size(), 34u);
    EXPECT_EQ (*seen.rbegin(), 33);
    EXPECT_EQ (knob (HostParam::rev_mode).getComponentID(), "fx.rev_mode");
    EXPECT_EQ ((int) knob (HostParam::dly_pingpong).style, 2);
}

TEST_F (FxPanelTest, RowsLayOutInUnitsUpTo78Px)
{
    panel.setSize (1252, 242);
    // Row height (242 - 6) / 2 = 118; top row 20.2 units over 1252 - 8 - 16 px.
    const float u = 1228.0f / 20.2f;
    // With u about 60.79, 9.3 units are 565.4 px, so REVERB is 573 px wide with its 8 px extra,
    // and DELAY starts at 581 after an 8 px gap.
    auto& reverb = section ("REVERB");
    EXPECT_EQ (reverb.area, R (0, 0, juce::roundToInt (9.3f * u + 8.0f), 118));
    EXPECT_EQ (section ("DELAY").area.getX(), juce::roundToInt (9.3f * u + 16.0f));
    EXPECT_EQ (section ("BUS").area.getY(), 124);

    // Knobs under an 18 px title, 92 px high; switches at most 32 px, centred.
    EXPECT_EQ (knob (HostParam::rev_mode).getBounds(), R (6, 22, juce::roundToInt (1.3f * u) - 4, 92));
    // The switch is centred in the 92 px knob height: (92 - 32) / 2 = 30 px below the knobs' top
    // at 22.
    const auto sync = knob (HostParam::dly_sync).getBounds();
    EXPECT_EQ (sync.getHeight(), 32);
    EXPECT_EQ (sync.getY(), 22 + 30);

    // The compressor's meter area after its knobs.
    auto& comp = section ("BUS");
    // The meter area is inset by 6 px above and below against the knobs: it starts at 22 + 6 = 28
    // in the section and is 80 px high.
    EXPECT_EQ (comp.extraArea.getY(), 124 + 18 + 10);
    EXPECT_EQ (comp.extraArea.getHeight(), 92 - 12);

    // Very wide: the unit stops at 78 px and the rest of the row stays empty.
    panel.setSize (4000, 242);
    EXPECT_EQ (section ("REVERB").area.getWidth(), juce::roundToInt (9.3f * 78.0f + 8.0f));
    // Bus compressor 9.6 units, saturation 1, limiter 3.7, each 8 px wider plus an 8 px gap.
    EXPECT_EQ (section ("MASTER").area, R (juce::roundToInt ((9.6f + 1.0f + 3.7f) * 78.0f + 3 * 16.0f), 124, 164, 118));
}

TEST_F (FxPanelTest, GainReductionMetersFillFromTheTopBy24Db)
{
    panel.setSize (1252, 242);
    panel.setReductions (12.0f, 30.0f);
    const auto image = render();

    // The scale ends at 24 dB: 12 dB fills half the bar, and 30 dB is held at a full one.
    for (const auto& [title, fill] : { std::pair<const char*, float> { "BUS", 0.5f }, { "LIMITER", 1.0f } })
    {
        auto& s = section (title);
        const auto a = s.extraArea;
        // Of the 80 px, 14 at the bottom and a 2 px gap are not bar, which leaves b = 64. The
        // samples are taken in the middle of an 8 px wide bar; at 0.4 that is 25 px down.
        const int q = juce::jmin (a.getHeight(), 14);
        const int b = a.getHeight() - q - juce::jmin (a.getHeight() - q, 2);
        const int x = a.getX() + (a.getWidth() - 8) / 2 + 4;
        const auto at = [&] (float f) { return image.getPixelAt (x, a.getY() + (int) (f * (float) b)); };
        EXPECT_EQ (at (0.25f), s.colour) << title;
        EXPECT_EQ (at (fill - 0.1f), s.colour) << title;
        if (fill < 1.0f)
            EXPECT_NE (at (fill + 0.1f), s.colour) << title;
    }

    // Changes of 0.05 dB or less repaint nothing.
    panel.setVisible (true);
    // The panel has to be visible first, since JUCE ignores repaint() on a hidden component and
    // the counts would stay 0 whatever the panel did.
    auto& counter = RepaintCounter::install (panel);
    panel.setReductions (12.04f, 30.0f);
    EXPECT_EQ (counter.partial, 0);
    // The ignored value is not stored either, so small steps add up against the last accepted
    // reduction.
    EXPECT_FLOAT_EQ (panel.compReduction, 12.0f);
    panel.setReductions (12.2f, 30.0f);
    EXPECT_EQ (counter.partial, 2); // the two meters
    EXPECT_EQ (counter.count, 0);
    EXPECT_FLOAT_EQ (panel.compReduction, 12.2f);
}

TEST_F (FxPanelTest, SwitchesDimTheKnobsTheyMakeIneffective)
{
    const struct { int index; float value; } settings[] = {
        { HostParam::comp_auto, 1.0f }, { HostParam::dly_sync, 0.0f },
    };
    for (const auto& s : settings)
        controller.setHostParam (s.index, s.value);
    panel.refresh();
    EXPECT_TRUE (knob (HostParam::comp_makeup).dimmed);
    EXPECT_TRUE (knob (HostParam::dly_division).dimmed);
    EXPECT_FALSE (knob (HostParam::dly_time).dimmed);

    // Both switches turned over: each dimmed knob must come back, and the delay time takes the
    // division's place.
    controller.setHostParam (HostParam::comp_auto, 0.0f);
    controller.setHostParam (HostParam::dly_sync, 1.0f);
    panel.refresh();
    EXPECT_FALSE (knob (HostParam::comp_makeup).dimmed);
    EXPECT_FALSE (knob (HostParam::dly_division).dimmed);
    EXPECT_TRUE (knob (HostParam::dly_time).dimmed);
}

TEST_F (FxPanelTest, TheLimiterTitleNamesTruePeakOnlyAtStudioInMode0)
{
    // The title holds a non-ASCII character, so the bytes must be passed as UTF-8; a plain char
    // literal is taken as ASCII by juce::String.
    const juce::String truePeak (juce::CharPointer_UTF8 ("LIMITER \xc2\xb7 TRUE PEAK"));
    const struct { QualityLevel quality; float mode; bool shows; } cases[] = {
        { QualityLevel::Studio, 0.0f, true },
        { QualityLevel::Studio, 1.0f, false },
        { QualityLevel::Standard, 0.0f, false },
        { QualityLevel::Eco, 0.0f, false },
    };
    // The cases share one panel, so the second one also proves that the longer title is taken
    // back.
    for (const auto& c : cases)
    {
        controller.setQualityLevel (c.quality);
        controller.setHostParam (HostParam::limiter_mode, c.mode);
        panel.refresh();
        EXPECT_EQ (panel.limiterSection->title, c.shows ? truePeak : juce::String ("LIMITER"));
    }
}
}
}
