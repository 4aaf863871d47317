#pragma once

#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** A font for separate windows (menus, alerts, tooltips): the editor's typeface at a
    height, with no floor and no extra kerning. Message thread. */
juce::Font windowFont (float size, const char* style);

/** The editor's look and feel: the palette on the toolkit's colour ids, the theme's
    fonts for menus, text fields, alerts and tooltips, and the text, panel and icon
    drawing that every component uses while painting.

    The editor owns one and sets it on itself; it is never the toolkit's default.
    Everything here runs on the message thread. */
class RmxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The 14 vector icons of drawIcon; 0 is none. */
    enum Icon : int
    {
        none = 0,
        arcArrowLeft = 1,
        arcArrowRight,
        chevronLeft,
        chevronRight,
        threeBars,
        folder,
        speakerWaves,
        speakerCross,
        plus,
        cross,
        sampleBars,
        decayWave,
        arrowLeft,
        playTriangle
    };

    /** One line of text fitted to a width: the font to draw with, the text's width in
        it, and whether it fits (unsqueezed or squeezed to no less than 0.8). */
    struct Fitted
    {
        juce::Font font;
        float width = 0.0f;
        bool fits = true;
    };

    RmxLookAndFeel();
    ~RmxLookAndFeel() override;

    /** Enters the palette into the toolkit's colour table. */
    void setColours();

    /** The font of every text inside the editor: never below 9 screen pixels at the
        present zoom (`scale`), with `tracking` as extra space between characters. */
    juce::Font font (float size, const char* style, float tracking) const;

    /** One line fitted to maxWidth: first without tracking, then squeezed to at least 0.8. */
    Fitted fit (const juce::String& text, float maxWidth, float size, const char* style, float tracking) const;

    /** Draws one fitted line; an empty text draws nothing and changes nothing. */
    void drawFitted (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification, float size, const char* style, float tracking) const;

    /** Shortens a text to maxWidth by taking characters out of its middle ("…"). */
    static juce::String elideMiddle (const juce::String& text, const juce::Font& font, float maxWidth);

    /** A name on one line, or on two lines broken at blanks, "_" and "-" when it does not
        fit and maxLines is 2 or more. */
    void drawName (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                   juce::Justification, float size, const char* style, int maxLines) const;

    /** The rounded panel background: gradient, outline and a faint top highlight. */
    static void drawPanel (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius);

    /** Draws an icon centred in area in one colour; values outside 1..14 draw nothing
        (the colour is still set). */
    static void drawIcon (juce::Graphics&, Icon icon, juce::Rectangle<float> area, juce::Colour colour);

    /** The editor zoom as given by the editor, limited to 0.5..3.0 by it. */
    float scale = 1.0f;
    /** True only for the shared instance that buttons outside an editor paint with. */
    bool isFallback = false;

    /** The number of living instances other than the fallback one. */
    static int numEditorLooks;

    //==============================================================================
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>&, const juce::String&) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String&, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    /** The size a menu section header asks for. JUCE 7 has no hook for it: its menus
        measure a header as an item of no standard height, 1.5 times as high and 1.25
        times as wide, so headers come out taller than this. */
    void getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String&, int standardMenuItemHeight,
                                                        int& idealWidth, int& idealHeight,
                                                        const juce::PopupMenu::Options&);
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) override;
    int getPopupMenuBorderSize() override;
    juce::Rectangle<int> getTooltipBounds (const juce::String&, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String&, int width, int height) override;
    /** A caret that blinks only while its field has the keyboard focus. */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

private:
    friend class FallbackHolder;
    struct FallbackTag {};
    explicit RmxLookAndFeel (FallbackTag);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RmxLookAndFeel)
};

/** Holds the shared look and feel that buttons outside any editor paint with. Made on
    first need; deleted when the last editor's look and feel goes, else at shutdown.
    Message thread only. */
class FallbackHolder : public juce::DeletedAtShutdown
{
public:
    FallbackHolder();
    ~FallbackHolder() override;

    /** The fallback look and feel, made when there is none. */
    static RmxLookAndFeel& get();

    static FallbackHolder* instance;
    RmxLookAndFeel look;
};
}
