#pragma once

#include "model/ParamInfo.h"

#include <cstdint>

namespace rmx
{

/** A set of pads as bits, walked in ascending pad order: the chunk's passes visit the
    few pads that sound instead of testing all of them, in the order that keeps their
    sums the same. Plain data; whoever owns it (the audio thread) uses it. */
struct PadSet
{
    static constexpr int numWords = (numPads + 63) / 64;
    std::uint64_t words[numWords] {};

    void add (int pad) noexcept      { words[pad >> 6] |= std::uint64_t (1) << (pad & 63); }
    void remove (int pad) noexcept   { words[pad >> 6] &= ~(std::uint64_t (1) << (pad & 63)); }
    bool contains (int pad) const noexcept { return ((words[pad >> 6] >> (pad & 63)) & 1u) != 0; }
    void clear() noexcept            { for (auto& w : words) w = 0; }
    bool empty() const noexcept
    {
        std::uint64_t any = 0;
        for (auto w : words)
            any |= w;
        return any == 0;
    }

    PadSet operator| (const PadSet& other) const noexcept
    {
        PadSet s;
        for (int i = 0; i < numWords; ++i)
            s.words[i] = words[i] | other.words[i];
        return s;
    }

    /** Calls f (pad) for every pad in the set, lowest first. The set is read before
        the walk: f may change the object the set was copied from. */
    template <typename F>
    void forEach (F&& f) const noexcept
    {
        const PadSet walked = *this;
        for (int i = 0; i < numWords; ++i)
            for (std::uint64_t w = walked.words[i]; w != 0; w &= w - 1)
                f (i * 64 + __builtin_ctzll (w));
    }
};

} // namespace rmx
