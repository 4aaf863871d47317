#pragma once

#include "dsp/ZeroedArray.h"

#include <cstddef>
#include <new>
#include <utility>

namespace rmx::dsp
{

/** A fixed number of objects built side by side in one block whose pages come in
    all at once (zeroed::Pages::now) before the objects are built: building large
    arrays of objects (voices, channels) would otherwise take one page fault per page,
    several times the cost. Creation and destruction are control-side work; the
    objects themselves are used like the elements of an array.
*/
template <typename T>
class ObjectBlock
{
    static_assert (alignof (T) <= alignof (std::max_align_t), "the block is only aligned for plain values");

public:
    ObjectBlock() noexcept = default;
    ~ObjectBlock() { destroy(); }

    ObjectBlock (ObjectBlock&& other) noexcept
        : items (std::exchange (other.items, nullptr)), count (std::exchange (other.count, 0))
    {
    }

    ObjectBlock& operator= (ObjectBlock&& other) noexcept
    {
        std::swap (items, other.items);
        std::swap (count, other.count);
        return *this;
    }

    ObjectBlock (const ObjectBlock&) = delete;
    ObjectBlock& operator= (const ObjectBlock&) = delete;

    /** Control side: `size` objects, each built from the same arguments, in place of
        what the block held. When a constructor throws, those built are destroyed and the
        block is left empty. */
    template <typename... Args>
    void create (std::size_t size, const Args&... args)
    {
        destroy();
        if (size == 0)
            return;

        auto* objects = static_cast<T*> (zeroed::allocate (size * sizeof (T), zeroed::Pages::now));
        std::size_t built = 0;

        try
        {
            for (; built < size; ++built)
                new (objects + built) T (args...);
        }
        catch (...)
        {
            while (built > 0)
                objects[--built].~T();
            zeroed::release (objects, size * sizeof (T));
            throw;
        }

        items = objects;
        count = size;
    }

    /** Control side: destroys every object and gives the block back. */
    void destroy() noexcept
    {
        for (std::size_t i = count; i > 0; --i)
            items[i - 1].~T();
        zeroed::release (items, count * sizeof (T));
        items = nullptr;
        count = 0;
    }

    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    T& operator[] (std::size_t i) noexcept { return items[i]; }
    const T& operator[] (std::size_t i) const noexcept { return items[i]; }

private:
    T* items = nullptr;
    std::size_t count = 0;
};

} // namespace rmx::dsp
