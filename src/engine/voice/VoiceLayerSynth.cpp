#include "engine/voice/VoiceLayerSynth.h"

#include <cstring>
#include <new>

namespace rmx
{

// Control side. A copy owns its synth: a slot belongs to one voice only.
VoiceLayerSynth::VoiceLayerSynth (const VoiceLayerSynth& other)
{
    *this = other;
}

// Control side; the audio thread when this one was prepared (it keeps its storage).
VoiceLayerSynth& VoiceLayerSynth::operator= (const VoiceLayerSynth& other)
{
    if (this == &other)
        return *this;

    if (synth == nullptr && other.synth != nullptr)
    {
        own = std::make_unique<LayerSynthVoice>();
        synth = own.get();
    }

    pendingCopy = other.pendingCopy;
    qualityPending = other.qualityPending;
    pendingQuality = other.pendingQuality;

    // A synth still waiting for its copy has no state of its own to pass on.
    if (pendingCopy == nullptr && other.synth != nullptr)
        std::memcpy (static_cast<void*> (synth), other.synth, sizeof (LayerSynthVoice));
    return *this;
}

// Control side.
void VoiceLayerSynth::useSlot (LayerSynthVoice* slot) noexcept
{
    own.reset();
    synth = slot;
    pendingCopy = nullptr;
    qualityPending = false;
}

// Control side, no audio running.
void VoiceLayerSynth::prepare (double synthRate, const LayerSynthVoice* prepared)
{
    const bool usable = prepared != nullptr && prepared->getSampleRate() == synthRate;
    pendingCopy = nullptr;
    qualityPending = false;

    if (synth == nullptr)
    {
        own = std::make_unique<LayerSynthVoice>();
        synth = own.get();
    }
    else if (synth != own.get() && usable)
    {
        pendingCopy = prepared;   // the slot stays untouched until a hit needs it
        return;
    }

    if (usable)
        std::memcpy (static_cast<void*> (synth), prepared, sizeof (LayerSynthVoice));
    else
    {
        if (synth != own.get())
            new (synth) LayerSynthVoice();
        synth->prepare (synthRate, QualityLevel::Standard);
    }
}

// Control side, or the audio thread between blocks.
void VoiceLayerSynth::setQuality (QualityLevel level) noexcept
{
    if (pendingCopy != nullptr)
    {
        qualityPending = true;
        pendingQuality = level;
        return;
    }

    if (synth != nullptr)
        synth->setQuality (level);
}

// Audio thread.
LayerSynthVoice& VoiceLayerSynth::forHit() noexcept
{
    if (pendingCopy != nullptr)
    {
        std::memcpy (static_cast<void*> (synth), pendingCopy, sizeof (LayerSynthVoice));
        pendingCopy = nullptr;
        if (qualityPending)
            synth->setQuality (pendingQuality);
        qualityPending = false;
    }
    return *synth;
}

} // namespace rmx
