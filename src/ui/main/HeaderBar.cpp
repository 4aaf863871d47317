/*
 * Lays out and paints the bar with the kit controls, view switches and master volume. The
 * constructor gives the children their texts and icons and connects only the rename on
 * double-click; what the buttons do is not set here. resized() places the children and also stores
 * brandArea and meterLabelArea, which paint() needs for the logo, the names and the meter caption.
 * Those parts are painted directly and are not components.
 */
#include "ui/main/HeaderBar.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"

namespace rmx::ui
{
namespace
{
// The help text is set twice, as the accessibility description and as the component's help text.
void describe (juce::Component& c, const char* id, const char* title, const juce::String& help)
{
    c.setComponentID (id);
    c.setTitle (title);
    c.setDescription (help);
    c.setHelpText (help);
}

/** A header button: text, kind, colour and icon; the main view decides its toggle state. */
void setUp (RmxButton& b, const char* id, const char* title, const char* help, RmxLookAndFeel::Icon icon = RmxLookAndFeel::none)
{
    describe (b, id, title, help);
    b.icon = icon;
    // A click must not flip the button by itself, or it could show a state that differs from the
    // one the main view sets.
    b.setClickingTogglesState (false);
}
}

HeaderBar::HeaderBar (UiContext& context)
    : menuButton ("MENU", RmxButton::plain, col::accent),
      saveButton ("SAVE", RmxButton::plain, col::accent),
      qualityButton ("STANDARD", RmxButton::plain, col::accent),
      kitName (context),
      undoButton ({}, RmxButton::iconOnly, col::accent),
      redoButton ({}, RmxButton::iconOnly, col::accent),
      prevKitButton ({}, RmxButton::iconOnly, col::accent),
      nextKitButton ({}, RmxButton::iconOnly, col::accent),
      easyButton ("EASY", RmxButton::toggleTint, col::accent),
      proButton ("PRO", RmxButton::toggleTint, col::accent),
      normalizeButton ("NORMALIZE", RmxButton::switchDot, col::mint),
      keysButton ("KEYS", RmxButton::switchDot, col::gold),
      linkFolder (context),
      masterMeter (context),
      masterVolume (context, ParamRef { ParamRef::hostValue, 0 }, "MASTER", Knob::rotary, col::mint),
      ctx (context)
{
    setComponentID ("header");

    setUp (menuButton, "menu", "Menu",
           "Kits (new, open, save, export), folders, normalizing, missing samples, interface size.",
           RmxLookAndFeel::threeBars);
    setUp (saveButton, "save", "Save",
           "Saves the kit into a bank of the kit library (Ctrl+S); a kit that is in a bank already is saved in place.");
    setUp (qualityButton, "quality", "Quality",
           "ECO least load, STANDARD as 0.1.1, STUDIO finest (True Peak limiter, 1.5 ms latency). Click: menu, also "
           "Render in Studio Quality.");
    qualityButton.textSize = 13.0f;
    describe (kitName, "kitName", "Kit",
              "Bank and name of the kit. Click: kit library (banks and kits). Double-click: rename the kit.");
    setUp (undoButton, "undo", "Undo", "Takes back the last change.", RmxLookAndFeel::arcArrowLeft);
    setUp (redoButton, "redo", "Redo", "Repeats the change you took back.", RmxLookAndFeel::arcArrowRight);
    setUp (prevKitButton, "kit.prev", "Previous kit", "Loads the previous kit of the kit's bank (wraps around).",
           RmxLookAndFeel::chevronLeft);
    setUp (nextKitButton, "kit.next", "Next kit", "Loads the next kit of the kit's bank (wraps around).",
           RmxLookAndFeel::chevronRight);
    setUp (easyButton, "view.easy", "Easy view", "Big pads and the most important knobs with simple names.");
    setUp (proButton, "view.pro", "Pro view", "Every control: layers, all pad groups, mixer, effects and macros.");
    setUp (normalizeButton, "normalize", "Normalize",
           "Levels every sample to the loudness of its category, so all kits sound equally loud (the files are not "
           "changed).");
    setUp (keysButton, "keys", "Keys",
           "Plays the pads with the computer keyboard: 1 2 3 4 / Q W E R / A S D F / Z X C V (bottom row).");
    describe (linkFolder, "linkFolder", "Link Folder",
              "Drop a folder of samples here (or click to choose one): they are placed on the pads automatically.");
    linkFolder.setWantsKeyboardFocus (false);
    // The caption "MASTER" is painted by paint() above the meter instead. The knob is bound to
    // host parameter 0, the same one as VOLUME in the FX tab.
    masterVolume.showLabel = false;
    describe (masterVolume, "masterVolume", "Master volume", hostParamInfo (0).help);

    // Does nothing when no text editing is provided. The controller is checked inside the inner
    // callback, when the new name arrives, and not when editing starts.
    kitName.onDoubleClick = [this]
    {
        if (ctx.editText)
            ctx.editText (*this, ctx.kitModel->name, [this] (const juce::String& name)
            {
                if (ctx.controller != nullptr)
                    ctx.controller->renameKit (name);
            });
    };

    // A new child must be listed here to be shown and given bounds in resized(), or it keeps an
    // empty size.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &prevKitButton, &nextKitButton, &saveButton, &menuButton, &qualityButton, &undoButton, &redoButton,
             &easyButton, &proButton, &normalizeButton, &keysButton, &kitName, &linkFolder, &masterMeter,
             &masterVolume })
        addAndMakeVisible (c);
}

HeaderBar::~HeaderBar() = default;

void HeaderBar::resized()
{
    // Columns are cut from the left, then from the right, and the link folder gets the remainder.
    // The fixed parts and margins take 1142 px, so a 1400 px bar leaves it 258 px and one of 1142
    // px or less leaves it nothing. In a narrower bar the columns cut last lose their width first.
    auto area = getLocalBounds().reduced (12, 8);

    // A w x h box at the left of a column, centred vertically in the bar's area.
    const auto centred = [&area] (juce::Rectangle<int> column, int w, int h)
    {
        return juce::Rectangle<int> (column.getX(), area.getY() + (area.getHeight() - h) / 2, juce::jmin (w, column.getWidth()), h);
    };
    struct Slot
    {
        // The gap cut off before the component, on the side from which the loop is cutting.
        int skip;
        juce::Component* c;
        int width;
    };

    brandArea = area.removeFromLeft (148);
    area.removeFromLeft (4);

    auto kitGroup = area.removeFromLeft (223);
    prevKitButton.setBounds (centred (kitGroup.removeFromLeft (26), 26, 32));
    nextKitButton.setBounds (centred (kitGroup.removeFromRight (26), 26, 32));
    kitName.setBounds (kitGroup.reduced (3, 0));

    for (const auto& s : { Slot { 4, &saveButton, 64 }, Slot { 5, &menuButton, 72 }, Slot { 4, &qualityButton, 76 },
                           Slot { 5, &undoButton, 32 }, Slot { 4, &redoButton, 32 } })
    {
        area.removeFromLeft (s.skip);
        s.c->setBounds (centred (area.removeFromLeft (s.width), s.width, 34));
    }
    area.removeFromLeft (6);

    auto right = area.removeFromRight (124);
    const auto knob = right.removeFromRight (50);
    // Reaches 6 px beyond the area above and below, which leaves 2 px to the bar's edges.
    masterVolume.setBounds (knob.getX(), area.getY() - 6, knob.getWidth(), area.getHeight() + 12);
    right.removeFromRight (6);
    // The caption and the meter below it have fixed heights and positions, from 10 to 24 and from
    // 28 to 42, so they do not follow the bar's height as the buttons do.
    meterLabelArea = { right.getX(), 10, right.getWidth(), 14 };
    masterMeter.setBounds (right.getX(), 28, right.getWidth(), 14);

    // Cut from the right, so the first entry ends up rightmost: KEYS stands to the right of
    // NORMALIZE.
    for (const auto& s : { Slot { 6, &keysButton, 66 }, Slot { 4, &normalizeButton, 112 } })
    {
        area.removeFromRight (s.skip);
        s.c->setBounds (centred (area.removeFromRight (s.width), s.width, 34));
    }
    area.removeFromRight (6);
    auto viewGroup = area.removeFromRight (114);
    easyButton.setBounds (centred (viewGroup.removeFromLeft (57), 57, 34));
    proButton.setBounds (centred (viewGroup, 57, 34));
    area.removeFromRight (7);

    linkFolder.setBounds (area.getX(), area.getY() + (area.getHeight() - 38) / 2, area.getWidth(), 38);
}

void HeaderBar::paint (juce::Graphics& g)
{
    auto& lf = *ctx.lookAndFeel;
    const int w = getWidth(), h = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff181c23), 0.0f, 0.0f, juce::Colour (0xff111419), 0.0f,
                                             (float) h, false));
    g.fillRect (0, 0, w, h);
    g.setColour (col::panelEdge);
    g.fillRect (0, h - 1, w, 1);

    g.setColour (col::textLo);
    lf.drawFitted (g, "MASTER", meterLabelArea.toFloat(), juce::Justification::centredLeft, 11.0f, "Demi Bold", 0.14f);

    // The logo: four rounded squares on a 14.5 px pitch, centred in the logo column.
    auto brand = brandArea.toFloat();
    // Each cut is limited to the width that is left, so a narrow brand area shrinks the text to
    // nothing instead of running out of it.
    const auto logoColumn = brand.removeFromLeft (juce::jmin (30.0f, brand.getWidth()));
    const auto logo = juce::Rectangle<float> (26.0f, 26.0f).withCentre (logoColumn.getCentre());
    const juce::Colour squares[4] = { juce::Colour (0xffe5484d), juce::Colour (0xfff5a524), juce::Colour (0xff3e9be9),
                                      col::accent };
    // i % 2 is the column and i / 2 the row, so i = 3 is the bottom right square. One pitch plus
    // one square, 14.5 + 11.5, makes up the 26 px of the logo, with 3 px between squares.
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (squares[i]);
        g.fillRoundedRectangle (logo.getX() + 14.5f * (float) (i % 2), logo.getY() + 14.5f * (float) (i / 2), 11.5f,
                                11.5f, 2.5f);
    }

    // Product name over the maker line.
    brand.removeFromLeft (juce::jmin (8.0f, brand.getWidth()));
    // The first line is aligned to the bottom of the upper 58 % and the maker line to the top of
    // the rest, so both sit against the same split at any height.
    auto upper = brand.removeFromTop (brand.getHeight() * 0.58f);
    // Fitted by hand rather than with drawFitted(), because the width is needed to place the
    // second word. The first word is fitted to 74 % of the line: of 110 px it gets about 81, and
    // the rest is for the gap and the second word.
    const auto first = lf.fit ("TAMBERLO", upper.getWidth() * 0.74f, 16.0f, "Bold", 0.08f);
    g.setColour (col::textHi);
    g.setFont (first.font);
    g.drawText ("TAMBERLO", upper, juce::Justification::bottomLeft, false);
    // The second word starts 6 px after the width the first one really has, so it moves closer
    // when the first is squeezed.
    upper.removeFromLeft (juce::jmin (first.width + 6.0f, upper.getWidth()));
    g.setColour (col::accent);
    lf.drawFitted (g, "MAX", upper, juce::Justification::bottomLeft, 16.0f, "Bold", 0.08f);

    g.setColour (col::textLo);
    lf.drawFitted (g, "OSTROVA AUDIO", brand, juce::Justification::topLeft, 10.0f, "Demi Bold", 0.22f);
}
}
