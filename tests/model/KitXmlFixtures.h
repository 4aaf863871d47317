/*
 * Turns XML text into a kit state and model that tests can inspect, and looks up parameters and
 * attributes by name. ReadKit parses its text, then has KitSerializer fill a state that starts
 * from makeState, so values the reader leaves alone keep those defaults.
 */
#pragma once

#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"
#include "model/XmlText.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rmx::testing
{

/** A state as its owners make it: every pad reset, levelling on. */
inline std::unique_ptr<KitState> makeState()
{
    auto s = std::make_unique<KitState>();
    for (int p = 0; p < numPads; ++p)
        s->resetPad (p);
    s->setNormalize (true);
    return s;
}

inline std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text)
{
    return parseXmlText (text);
}

/** Reads a document given as text into a fresh state and model. */
struct ReadKit
{
    std::unique_ptr<KitState> state = makeState();
    KitModel model;
    KitSerializer::ReadResult result;

    // The member initialisers have already built state and model when this body runs. Text that
    // doesn't parse leaves both untouched and sets only result.error, so check result first.
    explicit ReadKit (const juce::String& text)
    {
        auto xml = parseXml (text);
        if (xml != nullptr)
            result = KitSerializer::fromXml (*xml, *state, model);
        else
            result.error = "unparsable test document";
    }
};

// Wrapping the table's id in juce::String compares text, not pointers. An unknown id gives -1,
// which must not be used as an index.
inline int padIndex (const char* id)
{
    for (int i = 0; i < numPadParams; ++i)
        if (juce::String (padParamInfo (i).id) == id)
            return i;
    return -1;
}

inline int layerIndex (const char* id)
{
    for (int i = 0; i < numLayerParams; ++i)
        if (juce::String (layerParamInfo (i).id) == id)
            return i;
    return -1;
}

// Names keep the element's own attribute order, so comparing lists also checks order.
inline juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

} // namespace rmx::testing
