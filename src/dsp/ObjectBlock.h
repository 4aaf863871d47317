#pragma once

#include "dsp/OwnedItems.h"
#include "dsp/ZeroedArray.h"

#include <cstddef>
#include <new>
#include <utility>

namespace rmx::dsp
{

/** A fixed number of objects built side by side in one block from the allocator, whose
    pages are brought in together before the objects are built (see bringPagesIn):
    building large arrays of objects (voices, channels) in memory the allocator takes
    fresh from the system would otherwise take one page fault per page, while memory it
    reuses stays as cheap as ever. Creation and destruction are control-side work; the
    objects themselves are used like the elements of an array.
*/
template <typename T>
class ObjectBlock : public OwnedItems<T>
{
    using OwnedItems<T>::items;
    using OwnedItems<T>::count;

public:
    ObjectBlock() noexcept = default;
    ~ObjectBlock() { destroy(); }

    ObjectBlock (ObjectBlock&& other) noexcept { this->swapItems (other); }
    ObjectBlock& operator= (ObjectBlock&& other) noexcept { this->swapItems (other); return *this; }   // the old objects go with `other`

    /** Control side: `size` objects, each built from the same arguments, in place of
        what the block held. When a constructor throws, those built are destroyed and the
        block is left empty. */
    template <typename... Args>
    void create (std::size_t size, const Args&... args)
    {
        destroy();
        if (size == 0)
            return;

        const std::size_t bytes = size * sizeof (T);
        auto* objects = static_cast<T*> (::operator new (bytes, std::align_val_t (alignof (T))));
        bringPagesIn (objects, bytes);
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
            ::operator delete (objects, std::align_val_t (alignof (T)));
            throw;
        }

        items = objects;
        count = size;
    }

    /** Control side: destroys every object and gives the block back. */
    void destroy() noexcept
    {
        if (items == nullptr)
            return;
        for (std::size_t i = count; i > 0; --i)
            items[i - 1].~T();
        ::operator delete (items, std::align_val_t (alignof (T)));
        items = nullptr;
        count = 0;
    }
};

} // namespace rmx::dsp
