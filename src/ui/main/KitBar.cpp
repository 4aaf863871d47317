/*
 * Builds twelve knobs in two KnobSections and splits the bar's width between them. The sections
 * own the knobs, while this component is their parent and paints the section frames behind them.
 * The order in which the constructor adds knobs is the order on screen, and resized also relies on
 * it to find LIMIT.
 */
#include "ui/main/KitBar.h"

namespace rmx::ui
{
KitBar::KitBar (UiContext& context) : ctx (context)
{
    setComponentID ("kitBar");

    const auto add = [this] (KnobSection& section, ParamRef ref, const juce::String& label, const juce::String& id,
                             const char* help, Knob::Style style) {
        auto knob = std::make_unique<Knob> (ctx, ref, label, style, section.colour);
        knob->setComponentID (id);
        knob->textScale = 1.1f;
        if (help != nullptr)
        {
            // Turns the capital label into a title, "GLUE" into "Glue". The macro knobs pass no
            // help and skip this block.
            knob->setTitle (label.substring (0, 1) + label.substring (1).toLowerCase());
            knob->setDescription (help);
            knob->setHelpText (help);
        }
        addAndMakeVisible (*knob);
        section.items.push_back ({ std::move (knob), 1.0f });
    };

    add (kit, { 3, 0 }, "GLUE", "kit.glue",
         "Glues the drums together with the bus compressor; all the way down switches it off.", Knob::rotary);
    add (kit, { 2, 11 }, "WARMTH", "kit.warmth", "Analog style saturation of the whole kit.", Knob::rotary);
    add (kit, { 2, 17 }, "SPACE", "kit.space", "How long the reverb rings; turn up REVERB on the pads to hear it.",
         Knob::rotary);
    add (kit, { 2, 12 }, "LIMIT", "kit.limit", "Keeps the main output below its ceiling so it never clips.", Knob::toggle);
    // Macros 1 to 8 use indices 34 to 41 and the IDs kit.macro1 to kit.macro8.
    for (int m = 0; m < 8; ++m)
        add (macros, { 2, 34 + m }, {}, "kit.macro" + juce::String (m + 1), nullptr, Knob::rotary);
}

void KitBar::refreshKnobs()
{
    for (auto* section : { &kit, &macros })
        for (auto& item : section->items)
            item.knob->refresh();
}

void KitBar::resized()
{
    const int w = getWidth(), h = getHeight();
    // The 26 px are 8 px of padding in each section plus the 10 px gap; the rest is shared by 4 +
    // 8 units. At w = 986 a unit is 80 px, KIT gets 328 px and MACROS 648 px.
    const float u = (float) (w - 26) / 12.0f;
    // A bar narrower than 26 px has a negative unit; the KIT section still gets no negative width.
    const int s = juce::jlimit (0, w, juce::roundToInt (4.0f * u) + 8);
    const int gap = juce::jmin (w - s, 10);
    kit.layout ({ 0, 0, s, h }, u);
    macros.layout ({ s + gap, 0, w - s - gap, h }, u);

    // The LIMIT switch stands 36 px high in the middle of its box.
    auto& limit = *kit.items[3].knob;
    // Has to come after kit.layout, which sets these bounds anew. Item 3 is LIMIT, the fourth knob
    // added.
    const auto b = limit.getBounds();
    limit.setBounds (b.getX() + 4, b.getY() + (b.getHeight() - 36) / 2, juce::jmax (b.getWidth() - 8, 0), 36);
}

void KitBar::paint (juce::Graphics& g)
{
    kit.paintFrame (g, *ctx.lookAndFeel);
    macros.paintFrame (g, *ctx.lookAndFeel);
}
}
