#pragma once

#include <cstdint>

namespace rmx::test
{
/** Real-time checks for tests: every test program replaces the global operator new
    and delete with counting versions, and hooks the engine's mutex. Allocations,
    frees and engine-mutex locks are counted only on a thread that has marked itself
    "in the audio callback" with ScopedAudioCallback, so the rest of the test may
    allocate freely. */
struct RealtimeCounts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0;

    bool clean() const noexcept { return allocations == 0 && frees == 0 && locks == 0; }
};

/** Marks the calling thread as being in the audio callback for its scope and
    collects what happened on it meanwhile. Scopes may nest. */
class ScopedAudioCallback
{
public:
    ScopedAudioCallback() noexcept;
    ~ScopedAudioCallback();

    /** Counts collected on this thread since the scope began. */
    RealtimeCounts counts() const noexcept;

private:
    RealtimeCounts start;
    bool wasInCallback;
};

/** True while the calling thread is marked as in the audio callback. */
bool inAudioCallback() noexcept;
} // namespace rmx::test
