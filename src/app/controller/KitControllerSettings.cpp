// The controller's road to the shared settings file, the quality level and offline
// render switch of the instance, and the kit knob that drives the bus compressor.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"

namespace rmx
{

void KitController::ensureSettingsRead()
{
    if (settings.loaded)
        return;

    juce::String error;
    if (! settings.load (error))
        setStatus (StatusMessage::Warning, error);
}

void KitController::updateSettings (const std::function<void (AppSettings&)>& change)
{
    settings.post (change, settingsFailures);
}

void KitController::showSettingsFailures()
{
    for (const auto& sentence : settingsFailures->take())
        setStatus (StatusMessage::Warning, sentence);
}

juce::File KitController::getKitDirectory() const
{
    if (model.kitFile != juce::File())
        return model.kitFile.getParentDirectory();

    return AppPaths::kitDirectory();
}

void KitController::setAutoAudition (bool on)
{
    ensureSettingsRead();
    updateSettings ([on] (AppSettings& s) { s.autoAudition = on; });
}

juce::File KitController::getLastFolder()
{
    ensureSettingsRead();

    const auto& path = settings.lastFolder;
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        return juce::File (path);

    return {};
}

QualityLevel KitController::getDefaultQuality()
{
    const auto text = getUiSetting ("defaultQuality", "Studio").toString();
    return text.isEmpty() ? QualityLevel::Studio : qualityFromName (text);
}

void KitController::setDefaultQuality (QualityLevel level)
{
    setUiSetting ("defaultQuality", qualityName ((int) level));
}

juce::var KitController::getUiSetting (const juce::String& key, const juce::var& fallback)
{
    ensureSettingsRead();

    if (const auto* value = settings.ui.getVarPointer (juce::Identifier (key)))
        return *value;

    return fallback;
}

void KitController::setUiSetting (const juce::String& key, const juce::var& value)
{
    ensureSettingsRead();

    const juce::Identifier id (key);
    const auto text = value.toString();

    // Also when the cached value is the same: another instance may have changed the file
    // since. The writer compares with the file as it is then, off this thread, and leaves
    // the file alone when it already holds the value.
    updateSettings ([id, text] (AppSettings& s) { s.ui.set (id, text); });
}

void KitController::setQualityLevel (QualityLevel level)
{
    const int applied = juce::jmin ((int) level, (int) QualityLevel::Studio);
    host.applyQuality ((QualityLevel) applied);

    const int latency = host.getReportedLatency();
    juce::String tail = ": no latency";

    if (latency > 0)
    {
        const double rate = host.getEngine().getSampleRate();
        tail = ": latency " + juce::String ((double) latency * 1000.0 / rate, 1) + " ms ("
             + juce::String (latency) + " samples)";
    }

    setStatus (StatusMessage::Info, "Quality " + qualityName (applied) + tail);
}

void KitController::setRenderInStudio (bool on)
{
    host.setRenderInStudio (on);

    setStatus (StatusMessage::Info, on ? "Offline renders use Studio quality" : "Offline renders use the set quality");
}

void KitController::setGlue (float amount)
{
    const ScopedStep step (*this, "Glue");
    const float a = amount > 0.0f ? juce::jmin (amount, 1.0f) : 0.0f;   // NaN too: off

    if (a == 0.0f)
    {
        setHostValue (HostParam::comp_on, 0.0f);
        return;
    }

    setHostValue (HostParam::comp_on, 1.0f);
    setHostValue (HostParam::comp_threshold, -4.0f - 26.0f * a);
}

void KitController::setHostValue (int index, float value)
{
    host.setHostParameter (index, value);
}

} // namespace rmx
