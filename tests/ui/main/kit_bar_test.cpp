// The kit bar and its knob sections: the knobs' bindings and texts, the layout at the
// editor's size and at sizes too small for it.

#include "ui/controls/UiFixture.h"
#include "ui/main/KitBar.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Builds a KitBar on the fixture's context without a window and reads its two sections, kit and
// macros, whose items each own a knob. One test compares identity, binding and texts with a table;
// the other two resize the bar and read the rectangles that its layout leaves in the sections and
// knobs.
struct KitBarTest : UiFixture
{
    KitBar bar { ctx };
};

TEST_F (KitBarTest, KnobsAreBoundAndNamed)
{
    EXPECT_EQ (bar.getComponentID(), "kitBar");
    const struct { const char* id; int kind, index; const char* title; const char* help; } kit[] = {
        { "kit.glue", 3, 0, "Glue", "Glues the drums together with the bus compressor; all the way down switches it off." },
        { "kit.warmth", 2, 11, "Warmth", "Analog style saturation of the whole kit." },
        { "kit.space", 2, 17, "Space", "How long the reverb rings; turn up REVERB on the pads to hear it." },
        { "kit.limit", 2, 12, "Limit", "Keeps the main output below its ceiling so it never clips." },
    };
    // The loop below indexes four items, so a wrong count has to stop the test here.
    ASSERT_EQ (bar.kit.items.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& k = *bar.kit.items[i].knob;
        EXPECT_EQ (k.getComponentID(), kit[i].id);
        EXPECT_EQ (k.ref.kind, kit[i].kind);
        EXPECT_EQ (k.ref.index, kit[i].index);
        EXPECT_EQ (k.ref.pad, -1);
        EXPECT_EQ (k.getTitle(), kit[i].title);
        EXPECT_EQ (k.getHelpText(), kit[i].help);
        EXPECT_EQ (k.getDescription(), kit[i].help);
        EXPECT_EQ (k.colour, col::mint);
        EXPECT_FLOAT_EQ (k.textScale, 1.1f);
        EXPECT_EQ (k.getParentComponent(), &bar);
    }
    EXPECT_EQ ((int) bar.kit.items[3].knob->style, 2);

    // Macros 1 to 8 only.
    ASSERT_EQ (bar.macros.items.size(), 8u);
    // IDs count from 1 and indices from 34: m = 0 is kit.macro1 at index 34, m = 7 is kit.macro8
    // at 41.
    for (int m = 0; m < 8; ++m)
    {
        const auto& k = *bar.macros.items[(size_t) m].knob;
        EXPECT_EQ (k.getComponentID(), "kit.macro" + juce::String (m + 1));
        EXPECT_EQ (k.ref.kind, 2);
        EXPECT_EQ (k.ref.index, 34 + m);
        EXPECT_EQ (k.colour, col::gold);
        EXPECT_TRUE (k.label.isEmpty());
    }
}

TEST_F (KitBarTest, LayoutAtTheEditorsSize)
{
    // Only the size matters below, as the expected rectangles are relative to the bar.
    bar.setBounds (14, 652, 1252, 114);
    // Unit (1252 - 26) / 12; KIT is 4 units + 8 px wide, MACROS after a 10 px gap.
    EXPECT_EQ (bar.kit.area, R (0, 0, 417, 114));
    // KIT ends at 416.67, rounded to 417; after the gap MACROS starts at 427 and its 825 px reach
    // the right edge at 1252.
    EXPECT_EQ (bar.macros.area, R (427, 0, 825, 114));
    EXPECT_EQ (bar.kit.items[0].knob->getBounds(), R (6, 22, 98, 88));
    EXPECT_EQ (bar.kit.items[1].knob->getBounds(), R (108, 22, 98, 88));
    EXPECT_EQ (bar.macros.items[0].knob->getBounds(), R (433, 22, 98, 88));
    // Seven units are 715 px, so the last knob ends at 433 + 715 + 98 = 1246, 6 px before the
    // edge.
    EXPECT_EQ (bar.macros.items[7].knob->getBounds().getRight(), 433 + juce::roundToInt (7 * 1226.0f / 12.0f) + 98);

    // LIMIT: a 32 px switch box centred in the knob row, then 36 px high and 4 px in on each side.
    const auto limit = bar.kit.items[3].knob->getBounds();
    EXPECT_EQ (limit.getHeight(), 36);
    // The box starts at 22 + 28 = 50; the knob is 4 px taller, so it starts 2 px higher, at 48.
    EXPECT_EQ (limit.getY(), 22 + (88 - 32) / 2 + (32 - 36) / 2);
    EXPECT_EQ (limit.getWidth(), 98 - 8);
}

TEST_F (KitBarTest, SmallSizesGiveNoNegativeWidths)
{
    // JUCE calls resized only when the size changes, and a new component is 0 x 0, so without this
    // the first case would lay out nothing.
    bar.setSize (500, 100);
    // The unit is (w - 26) / 12, so widths of 25 and 26 sit on either side of the point where it
    // stops being negative.
    for (int w : { 0, 3, 12, 25, 26, 40, 100 })
        for (int h : { 0, 5, 8, 20 })
        {
            bar.setSize (w, h);
            EXPECT_GE (bar.kit.area.getWidth(), 0) << w << " x " << h;
            EXPECT_GE (bar.macros.area.getWidth(), 0) << w << " x " << h;
            // With a unit of 0 the extra 8 px of KIT alone would overrun a bar 3 px wide.
            EXPECT_LE (bar.kit.area.getRight(), juce::jmax (w, 0));
            for (auto* s : { &bar.kit, &bar.macros })
                for (auto& item : s->items)
                {
                    EXPECT_GE (item.knob->getWidth(), 0) << w << " x " << h;
                    EXPECT_GE (item.knob->getHeight(), 0) << w << " x " << h;
                }
            if (h < 8)
                EXPECT_EQ (bar.kit.items[0].knob->getBounds().getY(), 4) << "no title and no knob height";
        }
}
}
}
