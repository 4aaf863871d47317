// The X11 declarations (JUCE includes them on Linux and BSD only) come last in JUCE's
// header and only in this file: their macros would clash with the rest of the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/window/PaintPacing.h"

#include <optional>
#include <vector>

namespace rmx::ui
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
int openPacings = 0; // message thread only
std::vector<std::optional<double>> ownRates; // each display's own rate, while slowed

juce::Array<juce::Displays::Display>& displayList()
{
    // The rate is read only here and by the windows' own wake; the list is Desktop's
    // own, never a constant object.
    return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
}

bool displaysSlowed()
{
    for (const auto& d : displayList())
        if (d.verticalFrequencyHz != PaintPacing::slowedRateHz)
            return false;
    return true;
}

void slowDisplays()
{
    ownRates.clear();
    for (auto& d : displayList())
    {
        ownRates.push_back (d.verticalFrequencyHz);
        d.verticalFrequencyHz = PaintPacing::slowedRateHz;
    }
}

void restoreDisplays()
{
    auto& list = displayList();
    if ((size_t) list.size() == ownRates.size())
        for (int i = 0; i < list.size(); ++i)
            list.getReference (i).verticalFrequencyHz = ownRates[(size_t) i];
    ownRates.clear();
}
#endif
}

PaintPacing::PaintPacing()
{
    JUCE_ASSERT_MESSAGE_THREAD
   #if JUCE_LINUX || JUCE_BSD
    if (openPacings++ == 0)
        slowDisplays();
   #endif
}

PaintPacing::~PaintPacing()
{
    JUCE_ASSERT_MESSAGE_THREAD
   #if JUCE_LINUX || JUCE_BSD
    if (--openPacings == 0)
        restoreDisplays();
   #endif
}

void PaintPacing::paintPending()
{
    JUCE_ASSERT_MESSAGE_THREAD
   #if JUCE_LINUX || JUCE_BSD
    // The display list is read anew when screens or their settings change.
    if (! displaysSlowed())
        slowDisplays();

    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windows == nullptr || windows->getDisplay() == nullptr)
        return;

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
        {
            // A window paints again only once the server has said the last paint is
            // done; that word is otherwise taken in by the window's own wake.
            windows->processPendingPaintsForWindow ((::Window) peer->getNativeHandle());
            peer->performAnyPendingRepaintsNow();
        }
   #endif
}
}
