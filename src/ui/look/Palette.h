#pragma once

#include <juce_graphics/juce_graphics.h>

/** The theme palette: every painted surface of the editor takes its colours from here.
    The values never change at run time. */
namespace rmx::ui::col
{
inline const juce::Colour bg { 0xff0e1116 };        // editor background, window background
inline const juce::Colour bgDeep { 0xff090b0e };    // darkest fills; dark text on bright marks
inline const juce::Colour panel { 0xff151920 };     // lower end of the panel gradient
inline const juce::Colour panelHi { 0xff1a1f27 };   // upper end of the panel gradient
inline const juce::Colour panelEdge { 0xff262c36 }; // outline of panels, menus, tooltips
inline const juce::Colour well { 0xff0a0d11 };      // sunken areas, text field background
inline const juce::Colour wellEdge { 0xff1f252e };  // outline of sunken areas and text fields
inline const juce::Colour face { 0xff1b2028 };      // face of buttons and controls
inline const juce::Colour faceEdge { 0xff2b323d };  // outline of buttons and controls
inline const juce::Colour faceHover { 0xff3a4452 }; // controls under the mouse
inline const juce::Colour track { 0xff252c36 };     // knob tracks, progress bars
inline const juce::Colour textHi { 0xffeef2f7 };    // main text
inline const juce::Colour textMid { 0xffa9b3bf };   // secondary text
inline const juce::Colour textLo { 0xff8b97a5 };    // dim text, labels
inline const juce::Colour accent { 0xff3fd2ff };    // focus, caret, selection, default button colour
inline const juce::Colour mint { 0xff4fe3a8 };
inline const juce::Colour amber { 0xffffb347 };
inline const juce::Colour magenta { 0xffff58be };
inline const juce::Colour violet { 0xffa08fff };
inline const juce::Colour blue { 0xff6c8cff };
inline const juce::Colour sky { 0xff7fd4ff };
inline const juce::Colour gold { 0xffffd166 };
inline const juce::Colour danger { 0xffff5a5f };
inline const juce::Colour warning { 0xffffb347 };   // warning and error status messages
}
