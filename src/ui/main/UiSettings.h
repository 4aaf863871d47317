#pragma once

#include <juce_core/juce_core.h>

namespace rmx::ui
{
/** The editor's remembered values in the shared settings file ("lastView", "uiScale").
    They stand in for the kit controller's UI settings, which read the same record: the
    value stored under key, else fallback. A settings file that cannot be read gives
    the fallback; a failed write is logged. Message thread. */
juce::var getUiSetting (const juce::String& key, const juce::var& fallback);
void setUiSetting (const juce::String& key, const juce::var& value);
}
