#pragma once

#include "engine/QualityLevel.h"
#include "engine/layers/LayerSynthVoice.h"

#include <memory>
#include <type_traits>

namespace rmx
{

/** Where a voice keeps its "Layers" synth. A voice on its own owns one. A voice of an
    engine runs it in a slot of a block the engine shares out, whose pages stay
    unresident until a kit uses the "Layers" model: most kits never do, and the state
    of every voice's synth would otherwise be most of an instance's memory. Such a slot
    receives the prepared synth at the first hit after prepare(), so nothing writes it
    before then; until that hit, quality changes are kept to be applied with the copy. */
class VoiceLayerSynth
{
public:
    static_assert (std::is_trivially_copyable_v<LayerSynthVoice> && std::is_trivially_destructible_v<LayerSynthVoice>,
                   "a slot receives the prepared synth by copying its bytes");

    VoiceLayerSynth() = default;

    /** Control side: the copy owns its synth. */
    VoiceLayerSynth (const VoiceLayerSynth& other);

    /** Control side; also the audio thread when both were prepared: the state (or the
        copy still pending) passes over into this one's own storage. */
    VoiceLayerSynth& operator= (const VoiceLayerSynth& other);

    /** Control side, before prepare(): the synth runs in `slot`, memory of the owner
        that outlives the voice and that nothing else writes. */
    void useSlot (LayerSynthVoice* slot) noexcept;

    /** Control side, no audio running: the synth becomes a copy of `prepared` when
        it runs at `synthRate` (in a slot, at its first hit), else one prepared here
        at Standard quality. */
    void prepare (double synthRate, const LayerSynthVoice* prepared);

    /** Control side, or the audio thread between blocks. */
    void setQuality (QualityLevel level) noexcept;

    /** The thread that owns the voice: false before the first prepare(). */
    bool isPrepared() const noexcept { return synth != nullptr; }

    /** Audio thread, once prepared: the synth, ready for a hit (a slot receives its
        copy here). */
    LayerSynthVoice& forHit() noexcept;

    /** Audio thread: the synth of the hit that forHit() started. */
    LayerSynthVoice& operator*() noexcept { return *synth; }
    LayerSynthVoice* operator->() noexcept { return synth; }

private:
    LayerSynthVoice* synth = nullptr;        // own.get(), a slot, or nullptr before prepare()
    std::unique_ptr<LayerSynthVoice> own;
    const LayerSynthVoice* pendingCopy = nullptr;   // copied into the slot at the first hit
    bool qualityPending = false;
    QualityLevel pendingQuality = QualityLevel::Standard;
};

} // namespace rmx
