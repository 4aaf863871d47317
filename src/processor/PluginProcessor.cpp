#include "processor/PluginProcessor.h"

#include "app/DiagnosticLog.h"
#include "app/controller/KitController.h"
#include "platform/ProcessExit.h"
#include "processor/MessageThreadHold.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace rmx
{

namespace
{

/** The destructor's waits for the message thread. Each waits for as long as that thread
    runs the instances' own code, which ends by itself, and at most timeoutMs spent in
    one go anywhere else (MessageThreadHold).

    One that runs out writes a line to the diagnostic log, and the destructor goes on as
    if it had ended: the message thread is then inside a call into the host or the
    editor, or blocked outside the instances' code, perhaps waiting for the destroying
    thread, so waiting longer could deadlock the host. The waits after it wait only for
    own code. The price is the one MessageThreadHold pays: a tick stuck in such a call
    goes on, once the host lets it, inside an instance that has been destroyed. The
    tick's own state outlives it, no tick starts again, and the editor's refresh, the
    tick's last call, runs through a copy and touches nothing of the instance after it;
    but a call into the host from inside the controller's pass returns into freed
    memory. A host that waits without end is the alternative. */
class ShutdownWaits
{
public:
    explicit ShutdownWaits (int timeoutMs)
        : timeoutMs (juce::jmax (0, timeoutMs))
    {
    }

    /** Calls wait with the milliseconds it may take; wait says whether what it waited
        for came in time. The destroying thread. */
    template <typename Wait>
    void run (const char* what, Wait&& wait)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (wait (stuck ? 0 : timeoutMs) || stuck)
            return;

        stuck = true;
        const auto waitedMs = juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start);
        DiagnosticLog::write ("Shutdown: " + juce::String (what) + " after " + juce::String (waitedMs)
                              + " ms; the instance is destroyed without waiting longer");
    }

private:
    const int timeoutMs;
    bool stuck = false;
};

} // namespace

juce::AudioProcessor::BusesProperties RuskarProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Main", juce::AudioChannelSet::stereo(), true);
    for (int i = 2; i <= 16; ++i)
        buses = buses.withOutput ("Out " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

RuskarProcessor::RuskarProcessor()
    : juce::AudioProcessor (makeBuses()),
      engine (kitState),
      parameters (std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "Parameters",
                                                                        createParameterLayout()))
{
    for (int i = 0; i < numHostParams; ++i)
    {
        const juce::String id (hostParamInfo (i).id);
        rawParamValues[i] = parameters->getRawParameterValue (id);
        hostParams[i] = parameters->getParameter (id);
    }

    processorLayoutsChanged();
    kitModel.addListener (this);
    uiState.addListener (this);

    loadInitKit();

    controller = std::make_unique<KitController> (*this);
    applyQuality (controller->getDefaultQuality());
    refreshStateCache (true);
    tick.start (timerPeriodMs);
    platform::ProcessExit::watch();
}

RuskarProcessor::~RuskarProcessor()
{
    // The host may destroy the instance on another thread than the message thread, and
    // hold a lock meanwhile that a call of a callback into the host, on the message
    // thread, waits for. So a wait here for the message thread is bounded while that
    // thread is in such a call (see ShutdownWaits for what that costs).
    ShutdownWaits waits (messageThreadWaitMs);

    // Neither the tick nor the async update starts again: stopping the tick waits for
    // one running now, and an async update runs under the tick's lock and only while
    // the tick has not been stopped.
    cancelPendingUpdate();
    waits.run ("the 33 ms tick was still running", [this] (int ms) { return tick.stop (ms); });

    controller.reset();

    uiState.removeListener (this);
    kitModel.removeListener (this);

    std::unique_ptr<PendingHostState> dropped;
    {
        const juce::ScopedLock sl (stateLock);
        dropped = std::move (pendingHostState);
    }

    // The parameter tree's timer can still fire, and stopping it does not wait for a
    // callback in progress. With the message thread held between two messages, no
    // callback of this instance is running, and none starts once the tree is gone.
    std::fill (std::begin (rawParamValues), std::end (rawParamValues), nullptr);
    waits.run ("the message thread did not come between two messages", [this] (int ms)
    {
        return MessageThreadHold::run ([this] { parameters.reset(); }, ms);
    });
}

//==============================================================================
bool RuskarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (auto& set : layouts.inputBuses)
        if (! set.isDisabled())
            return false;

    if (layouts.outputBuses.isEmpty())
        return false;

    if (layouts.outputBuses.getReference (0) != juce::AudioChannelSet::stereo())
        return false;

    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& set = layouts.outputBuses.getReference (i);
        if (! set.isDisabled() && set != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==============================================================================
// Host parameters: one per row of the host table, in table order.
juce::AudioProcessorValueTreeState::ParameterLayout RuskarProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < numHostParams; ++i)
    {
        const ParamInfo& row = hostParamInfo (i);
        const juce::ParameterID id (row.id, 1);
        const juce::String name (row.name);

        if (row.kind == ParamInfo::choice)
        {
            juce::StringArray choices;
            for (int c = 0; c < row.numChoices; ++c)
                choices.add (row.choices[c]);

            layout.add (std::make_unique<juce::AudioParameterChoice> (id, name, choices, (int) row.defaultValue));
            continue;
        }

        if (row.kind == ParamInfo::toggle)
        {
            layout.add (std::make_unique<juce::AudioParameterBool> (id, name, row.defaultValue >= 0.5f));
            continue;
        }

        const ParamInfo* r = &row;   // rows live as long as the program

        auto fromNormalised = [r] (float, float, float x) { return r->fromNormalised (x); };

        auto toNormalised = [r] (float, float, float v) { return r->toNormalised (v); };

        auto snap = [r] (float, float, float v) { return r->sanitise (v); };

        juce::NormalisableRange<float> range (row.minValue, row.maxValue, fromNormalised, toNormalised, snap);

        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction ([r] (float v, int) { return r->toText (v); })
                              .withValueFromStringFunction ([r] (const juce::String& t) { return r->fromText (t); });

        layout.add (std::make_unique<juce::AudioParameterFloat> (id, name, range, row.defaultValue, attributes));
    }

    return layout;
}

void RuskarProcessor::setHostParameter (int index, float plainValue)
{
    auto* p = hostParams[index];
    if (p == nullptr)
        return;

    const float v = hostParamInfo (index).sanitise (plainValue);
    const MessageThreadHold::Mark callsHost (MessageThreadHold::mayWait);
    p->setValueNotifyingHost (p->convertTo0to1 (v));
}

float RuskarProcessor::getHostValue (int index) const
{
    if (index < 0 || index >= numHostParams)
        return 0.0f;
    return rawParamValues[index] != nullptr ? rawParamValues[index]->load() : hostParamInfo (index).defaultValue;
}

bool RuskarProcessor::setRenderInStudio (bool on)
{
    if (renderInStudio.exchange (on) == on)
        return false;
    ++kitModelChanges;
    return true;
}

//==============================================================================
int RuskarProcessor::latencyFor (int level, double rate) noexcept
{
    if (level != (int) QualityLevel::Studio)
        return 0;

    // Half away from zero; rates are positive.
    const double samples = std::floor (rate * 0.0015 + 0.5);
    return juce::jmax (36, std::isfinite (samples) ? (int) juce::jmin (samples, 1.0e6) : 36);
}

void RuskarProcessor::applyQuality (QualityLevel level)
{
    {
        const juce::ScopedLock sl (prepareLock);
        const int old = qualityLevel.exchange ((int) level);
        if (old != (int) level)
            ++kitModelChanges;
        engine.setQualityLevel (level);
    }

    updateLatency();
}

void RuskarProcessor::updateLatency()
{
    const MessageThreadHold::Mark callsHost (MessageThreadHold::mayWait);
    int reported = latencyFor (qualityLevel.load(), sampleRate.load());
    setLatencySamples (reported);

    // Another thread may have changed the level or rate meanwhile: report until the
    // value computed after reporting is the one reported.
    for (;;)
    {
        const int now = latencyFor (qualityLevel.load(), sampleRate.load());
        if (now == reported)
            break;
        reported = now;
        setLatencySamples (reported);
    }
}

} // namespace rmx
