#include "ui/main/PaintPacing.h"

namespace rmx::ui
{
namespace
{
#if JUCE_LINUX
int openPacings = 0; // message thread only
std::vector<std::optional<double>> displayRates; // each display's own rate, while slowed

juce::Array<juce::Displays::Display>& displayList()
{
    // The window system's rate is only read here and by the windows' repaint wake; the
    // list itself is Desktop's own, never a constant object.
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
    auto& list = displayList();
    displayRates.clear();
    for (auto& d : list)
    {
        displayRates.push_back (d.verticalFrequencyHz);
        d.verticalFrequencyHz = PaintPacing::slowedRateHz;
    }
}

void restoreDisplays()
{
    auto& list = displayList();
    if ((size_t) list.size() == displayRates.size())
        for (int i = 0; i < list.size(); ++i)
            list.getReference (i).verticalFrequencyHz = displayRates[(size_t) i];
    displayRates.clear();
}

/** A window reads the rate when it is made and when the window system moves it. The
    Standalone makes its window before the editor, and a bare X server never moves it:
    made anew while still hidden, it takes the slowed rate at no cost. Only a program of
    its own: a host may have placed its windows inside windows of its own. */
void renewHiddenWindows()
{
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;

    juce::Array<juce::Component::SafePointer<juce::Component>> hidden;
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            if (auto& c = peer->getComponent(); ! c.isVisible() && c.getParentComponent() == nullptr)
                hidden.add (&c);

    for (auto& c : hidden)
        if (c != nullptr)
            if (auto* peer = c->getPeer())
            {
                const auto flags = peer->getStyleFlags();
                c->removeFromDesktop();
                c->addToDesktop (flags);
            }
}
#endif
}

PaintPacing::PaintPacing()
{
#if JUCE_LINUX
    if (openPacings++ == 0)
    {
        slowDisplays();
        renewHiddenWindows();
    }
#endif
}

PaintPacing::~PaintPacing()
{
#if JUCE_LINUX
    if (--openPacings == 0)
        restoreDisplays();
#endif
}

void PaintPacing::paintPending()
{
#if JUCE_LINUX
    // The display list is read anew when screens or their settings change.
    if (! displaysSlowed())
        slowDisplays();

    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
#endif
}
}
