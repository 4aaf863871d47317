#pragma once

#include <cstdint>

namespace rmx
{

/** The engine's one random generator: a 32-bit xorshift (13 left, 17 right,
    5 left). The drum synth noise, the "Layers" synth and the engine's random
    draws all use it, so a seed always produces the same sound everywhere.
    Plain value type: no allocation, no locks; safe on the audio thread.
    Any thread may use an instance, one thread at a time. */
struct XorShift
{
    /** A seed of 0 would lock the generator at 0; it stands for this value. */
    static constexpr uint32_t defaultSeed = 0x9E3779B9u;

    uint32_t state = defaultSeed;

    constexpr XorShift() noexcept = default;
    constexpr explicit XorShift (uint32_t seed) noexcept : state (seedOrDefault (seed)) {}

    static constexpr uint32_t seedOrDefault (uint32_t seed) noexcept
    {
        return seed != 0 ? seed : defaultSeed;
    }

    /** One step on a bare state word, for owners that keep the state themselves. */
    static constexpr uint32_t step (uint32_t& x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    /** Turns a generator output into a uniform value in [0, 1) with 24 bits,
        exact in a float. */
    static constexpr float toUniform (uint32_t x) noexcept
    {
        return (float) (x >> 8) * (1.0f / 16777216.0f);
    }

    constexpr void reseed (uint32_t seed) noexcept { state = seedOrDefault (seed); }

    constexpr uint32_t next() noexcept { return step (state); }

    /** Uniform in [0, 1). */
    constexpr float uniform() noexcept { return toUniform (next()); }

    /** White noise in [-1, 1). */
    constexpr float white() noexcept { return 2.0f * uniform() - 1.0f; }
};

} // namespace rmx
