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

    ObjectBlock (ObjectBlock&&) noexcept = default;
    ObjectBlock& operator= (ObjectBlock&&) noexcept = default;   // the old objects go with `other`

    /** Control side: `size` objects, each built from the same arguments, in place of
        what the block held. When a constructor throws, those built are destroyed and the
        block is left empty. */
    template <typename... Args>
    void create (std::size_t size, const Args&... args)
    {
        destroy();
        if (size == 0)
            return;

        ZeroedArray<unsigned char> block (size * sizeof (T), zeroed::Pages::now);
        auto* objects = reinterpret_cast<T*> (block.data());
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
            throw;
        }

        storage = std::move (block);
    }

    /** Control side: destroys every object and gives the block back. */
    void destroy() noexcept
    {
        for (std::size_t i = size(); i > 0; --i)
            data()[i - 1].~T();
        storage = ZeroedArray<unsigned char>();
    }

    T* data() noexcept { return reinterpret_cast<T*> (storage.data()); }
    const T* data() const noexcept { return reinterpret_cast<const T*> (storage.data()); }
    std::size_t size() const noexcept { return storage.size() / sizeof (T); }
    bool empty() const noexcept { return storage.empty(); }

    T& operator[] (std::size_t i) noexcept { return data()[i]; }
    const T& operator[] (std::size_t i) const noexcept { return data()[i]; }

private:
    ZeroedArray<unsigned char> storage;   // size() objects of T
};

} // namespace rmx::dsp
