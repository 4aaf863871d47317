/*
 * Every call loads the settings file afresh, so no value is cached here between calls.
 */
#include "ui/main/UiSettings.h"

#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"

namespace rmx::ui
{
juce::var getUiSetting (const juce::String& key, const juce::var& fallback)
{
    AppSettings settings;
    juce::String error;
    if (! settings.load (error))
        return fallback;
    if (const auto* v = settings.ui.getVarPointer (key))
        return *v;
    return fallback;
}

void setUiSetting (const juce::String& key, const juce::var& value)
{
    AppSettings settings;
    juce::String error;
    // The value is put in the record in its text form, whatever type of var came in.
    if (! settings.update ([&] (AppSettings& s) { s.ui.set (key, value.toString()); }, error))
        DiagnosticLog::write (error);
}
}
