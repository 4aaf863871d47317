#pragma once

#include "dsp/ZeroedArray.h"

#include <atomic>

namespace rmx
{

/** A single-producer, single-consumer ring of N slots holding at most N - 1 entries.

    The slots are allocated once by the constructor, as zero pages that take up
    memory only once entries pass through them (T is a plain value); pushing and
    popping never allocate or lock. The producer copies entries in from the write index and then
    publishes the new write index; the consumer reads from the read index and then
    publishes the new read index. One thread produces and one consumes at a time
    (callers that may produce from several threads serialise themselves).
*/
template <typename T>
class SpscRing
{
public:
    /** `producerFaults`: the producer may take page faults (the control side), so the
        slots take their pages as it first writes them; the consumer only reads or
        clears slots the producer has written. Otherwise the slots are made resident
        ahead of use, as a ring that the audio thread fills needs. */
    explicit SpscRing (int numSlots, bool producerFaults = false)
        : size (numSlots),
          slots ((std::size_t) numSlots, producerFaults ? dsp::zeroed::Pages::whenWritten
                                                        : dsp::zeroed::Pages::background)
    {
    }

    int capacity() const noexcept { return size - 1; }

    /** Either side: entries ready to read. */
    int numReady() const noexcept
    {
        const int w = writeIndex.load();
        const int r = readIndex.load();
        return (w - r + size) % size;
    }

    /** Producer: slots free for writing. */
    int numFree() const noexcept { return size - 1 - numReady(); }

    /** Producer: copies the entry in and publishes it; false when the ring is full. */
    bool push (const T& entry) noexcept
    {
        const int w = writeIndex.load (std::memory_order_relaxed);
        const int r = readIndex.load();

        if ((w - r + size) % size == size - 1)
            return false;

        slots[(size_t) w] = entry;
        writeIndex.store ((w + 1) % size);
        return true;
    }

    /** Consumer: the entry `offset` places behind the read index (offset < numReady). */
    T& peek (int offset) noexcept
    {
        return slots[(size_t) ((readIndex.load (std::memory_order_relaxed) + offset) % size)];
    }

    /** Consumer: the slot index of the read position and the slots themselves, for
        callers that walk the ready entries in their contiguous runs. */
    int readPosition() const noexcept { return readIndex.load (std::memory_order_relaxed); }
    int numSlots() const noexcept { return size; }
    T& slot (int index) noexcept { return slots[(size_t) index]; }

    /** Consumer: publishes the read index advanced past `count` entries. */
    void advance (int count) noexcept
    {
        if (count > 0)
            readIndex.store ((readIndex.load (std::memory_order_relaxed) + count) % size);
    }

    /** Consumer: takes the oldest entry; false when none is ready. */
    bool pop (T& out) noexcept
    {
        if (numReady() == 0)
            return false;

        T& s = peek (0);
        out = s;
        s = T();
        advance (1);
        return true;
    }

private:
    const int size;
    dsp::ZeroedArray<T> slots;
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
};

} // namespace rmx
