/*
 * Converts quality levels between names and numbers. Both directions fall back to Standard, so 7
 * becomes "Standard", which reads back as level 1.
 */
#include "engine/QualityLevel.h"

namespace rmx
{

QualityLevel qualityFromName (const juce::String& name)
{
    const auto n = name.trim();
    if (n.equalsIgnoreCase ("Eco"))
        return QualityLevel::Eco;
    if (n.equalsIgnoreCase ("Studio"))
        return QualityLevel::Studio;
    return QualityLevel::Standard;
}

juce::String qualityName (int level)
{
    switch (level)
    {
        case 0: return "Eco";
        case 2: return "Studio";
        default: return "Standard";
    }
}

} // namespace rmx
