#pragma once

// A real processor with its real controller in a temporary home; the controller's
// clocks are the test's own, so holds and note-offs need no sleeping.

#include "app/controller/KitController.h"
#include "model/KitSerializer.h"
#include "plugin/ProcessorFixture.h"

#include <functional>
#include <vector>

namespace rmx::test
{

/** Records what the controller tells its listeners. */
struct RecordingListener : KitController::Listener
{
    std::vector<KitController::StatusMessage> statuses;
    std::vector<std::pair<bool, juce::String>> busyChanges;
    int history = 0, candidates = 0, kitFile = 0, library = 0;

    void statusChanged (const KitController::StatusMessage& m) override { statuses.push_back (m); }
    void busyChanged (bool busy, const juce::String& text) override { busyChanges.emplace_back (busy, text); }
    void historyChanged() override { ++history; }
    void candidatesChanged() override { ++candidates; }
    void kitFileChanged() override { ++kitFile; }
    void libraryChanged() override { ++library; }

    juce::StringArray texts() const
    {
        juce::StringArray t;
        for (auto& s : statuses)
            t.add (s.text);
        return t;
    }
};

class ControllerTest : public ProcessorTest
{
protected:
    std::unique_ptr<RuskarProcessor> processor = makeProcessor();
    KitController& controller = *processor->controller;
    RecordingListener listener;
    double now = 1.0e6;
    juce::uint32 noteNow = 5000;

    ControllerTest()
    {
        controller.clock = [this] { return now; };
        controller.noteClock = [this] { return noteNow; };

        // The start-up's factory install keeps the Library Worker busy for a moment, and
        // the first poll the library watch (both read the environment, which tests change).
        pumpUntil ([this] { return ! controller.libraryWorker->isActive() && controller.libraryWatch->isIdle(); });
        controller.listeners.add (&listener);
    }

    ~ControllerTest() override
    {
        if (processor != nullptr && processor->controller != nullptr)
            processor->controller->listeners.remove (&listener);
    }

    /** Runs the processor's timer (and the message loop) until the condition holds;
        false after 10 s. */
    bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            processor->timerCallback();
        }
        return true;
    }

    /** Pumps until no worker, operation or kit load keeps the controller busy. */
    bool pumpUntilIdle()
    {
        return pumpUntil ([this]
        {
            processor->timerCallback();
            return ! controller.isBusyWithOtherWork() && ! processor->samplePool.isBusy();
        });
    }

    /** The kit as its XML form, the host parameters 0..33 included. */
    juce::String kitXml() const
    {
        return processor->createKitXml ({})->toString (juce::XmlElement::TextFormat().singleLine());
    }

    juce::String lastStatus() const { return controller.getShownText(); }

    juce::String logText() const
    {
        return env.logDir().getChildFile ("TamberloMax.log").loadFileAsString();
    }
};

} // namespace rmx::test
