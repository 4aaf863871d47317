#pragma once

// A real processor and main view in a temporary home, with mouse events made by hand
// for the pad components.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/TempEnvironment.h"
#include "engine/Engine.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "ui/main/MainView.h"

#include <gtest/gtest.h>

namespace rmx::ui::test
{
struct PadsTest : ::testing::Test
{
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    RmxLookAndFeel lf;
    std::unique_ptr<MainView> view = std::make_unique<MainView> (processor, lf);
    UiContext& ctx = view->ctx;
    KitController& controller = *processor.controller;
    KitState& state = processor.kitState;
    KitModel& model = processor.kitModel;

    PadsTest() { pumpUntil ([this] { return ! controller.libraryWorker->isActive(); }); }

    /** Pumps the message loop and the controller until the condition holds (or 10 s pass). */
    bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            controller.pump();
        }
        return condition();
    }

    /** A mouse event on c at pos (c's coordinates), pressed at down. */
    static juce::MouseEvent event (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods,
                                   juce::Point<float> down, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down,
                                 now, clicks, pos != down);
    }

    static juce::MouseEvent event (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {})
    {
        return event (c, pos, mods, pos);
    }

    static juce::ModifierKeys left (int extra = 0)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
    }

    /** Every sound of a pad off: source Sample, model 0, no layers. */
    void makeEmpty (int pad)
    {
        state.setPadValue (pad, PadParam::source, 0.0f);
        state.setSynthModel (pad, 0);
        for (int l = 0; l < KitModel::numLayers; ++l)
            model.clearLayer (pad, l);
    }

    juce::String lastStep() const
    {
        return controller.history.undoSteps.empty() ? juce::String() : controller.history.undoSteps.back().name;
    }

    /** Finds a child by component id anywhere below c. */
    static juce::Component* find (juce::Component& c, const juce::String& id)
    {
        if (c.getComponentID() == id)
            return &c;
        for (auto* child : c.getChildren())
            if (auto* f = find (*child, id))
                return f;
        return nullptr;
    }
};
}
