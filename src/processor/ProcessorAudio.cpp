// The processor's answers to the host's audio-side calls: preparing, releasing,
// rendering one block, the tail length and the readers of the host parameters.

#include "processor/PluginProcessor.h"

#include "dsp/NoDenormals.h"
#include "engine/fx/SendTail.h"

#include <cmath>

namespace rmx
{

void RuskarProcessor::prepareToPlay (double newRate, int)
{
    {
        const juce::ScopedLock sl (prepareLock);
        engine.setQualityLevel (clampQuality (qualityLevel.load()));
        engine.setForceStudio (renderInStudio.load() && isNonRealtime());
        engine.prepare (newRate);
        sampleRate.store (engine.getSampleRate());
    }

    updateLatency();
}

void RuskarProcessor::releaseResources()
{
    // The host renders nothing while this runs. Preparing again at the same rate stops
    // every voice and resets every pad channel, keeping the kit, samples and patches.
    const juce::ScopedLock sl (prepareLock);
    if (engine.isPrepared())
        engine.prepare (engine.getSampleRate());
}

void RuskarProcessor::processorLayoutsChanged()
{
    for (int k = 0; k < OutputBuses::numBuses; ++k)
    {
        const auto* bus = k < getBusCount (false) ? getBus (false, k) : nullptr;
        busChannelCounts[k].store (bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0,
                                   std::memory_order_relaxed);
    }
}

void RuskarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Flush-to-zero and denormals-are-zero for this block; the host's mode comes back.
    const dsp::NoDenormalsScope noDenormals;

    // Free when the buffer is known to be clear still: it is marked as written below
    // only when the engine writes it.
    const int numSamples = buffer.getNumSamples();
    buffer.clear (0, numSamples);

    HostValues host = readHostValues();

    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 1.0)
                    host.tempo = *bpm;

    OutputBuses buses;
    buses.numSamples = numSamples;
    buses.cleared = true;

    const int numChannels = buffer.getNumChannels();
    int firstChannel = 0;

    for (int k = 0; k < OutputBuses::numBuses; ++k)
    {
        const int busChannels = busChannelCounts[k].load (std::memory_order_relaxed);

        if (busChannels >= 2 && firstChannel >= 0 && firstChannel + 1 < numChannels)
        {
            // The buffer's own samples: writable, taken without marking the buffer.
            buses.left[k] = const_cast<float*> (buffer.getReadPointer (firstChannel));
            buses.right[k] = const_cast<float*> (buffer.getReadPointer (firstChannel + 1));
        }

        firstChannel += busChannels;
    }

    engine.setForceStudio (renderInStudio.load (std::memory_order_relaxed) && isNonRealtime());
    engine.process (buses, midi, host);
    if (engine.getBusesWritten() != 0)
        buffer.setNotClear();
    midi.clear();
}

//==============================================================================
HostValues RuskarProcessor::readHostValues() const noexcept
{
    auto f = [this] (int i) { return hostParamValue (i); };
    auto b = [&f] (int i) { return f (i) >= 0.5f; };
    auto n = [&f] (int i) { const float v = f (i); return std::isfinite (v) ? (int) v : 0; };

    using namespace HostParam;
    HostValues h;
    h.velocityCurve = f (velocity_curve);
    for (int m = 0; m < numMacros; ++m)
        h.macros[m] = f (macro_1 + m);
    h.masterVolume = f (master_volume);
    h.compOn = b (comp_on);
    h.compThreshold = f (comp_threshold);
    h.compRatio = f (comp_ratio);
    h.compAttack = f (comp_attack);
    h.compRelease = f (comp_release);
    h.compAuto = b (comp_auto);
    h.compMakeup = f (comp_makeup);
    h.compMix = f (comp_mix);
    h.compScHp = f (comp_sc_hp);
    h.satDrive = f (sat_drive);
    h.limiterOn = b (limiter_on);
    h.limiterMode = n (limiter_mode);
    h.limiterCeiling = f (limiter_ceiling);
    h.revMode = n (rev_mode);
    h.revSize = f (rev_size);
    h.revDecay = f (rev_decay);
    h.revDamp = f (rev_damp);
    h.revPredelay = f (rev_predelay);
    h.revLowCut = f (rev_lowcut);
    h.revWidth = f (rev_width);
    h.revMod = f (rev_mod);
    h.revReturn = f (rev_return);
    h.dlyMode = n (dly_mode);
    h.dlySync = b (dly_sync);
    h.dlyDivision = n (dly_division);
    h.dlyTime = f (dly_time);
    h.dlyFeedback = f (dly_feedback);
    h.dlyPingPong = b (dly_pingpong);
    h.dlyLowCut = f (dly_lowcut);
    h.dlyHighCut = f (dly_highcut);
    h.dlyDuck = f (dly_duck);
    h.dlyReturn = f (dly_return);
    h.tempo = 120.0;
    return h;
}

juce::NamedValueSet RuskarProcessor::collectFxValues() const
{
    juce::NamedValueSet fx;
    for (int i = 0; i < HostParam::macro_1; ++i)
    {
        fx.set (juce::Identifier (hostParamInfo (i).id), (double) hostParamValue (i));
    }
    return fx;
}

//==============================================================================
double RuskarProcessor::getTailLengthSeconds() const
{
    return sendTailSeconds (readHostValues());
}

} // namespace rmx
