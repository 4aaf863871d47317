#pragma once

#include <juce_core/juce_core.h>

namespace rmx::ui
{
/** A widget that writes its own hover help line (for example with the value under the
    mouse) instead of the one built from its title and help text. Implemented as a
    second public base beside juce::Component; the main view's hover search finds it
    by a dynamic cast. Message thread. */
class HelpProvider
{
public:
    virtual ~HelpProvider() = default;

    /** The whole help line for the widget in its present state; empty when the widget
        has no line of its own (its help text is used instead). */
    virtual juce::String getHelpLine() = 0;
};
}
