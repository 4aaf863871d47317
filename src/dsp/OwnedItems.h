#pragma once

#include <cstddef>
#include <utility>

namespace rmx::dsp
{

/** The pointer and count of a fixed-size block of items that a derived class owns
    (allocates and gives back), with the element access every such block offers. Moving
    swaps the two, so the moved-from block takes what the target held. Access is safe on
    any thread that may use the items. */
template <typename T>
class OwnedItems
{
public:
    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }

    T& operator[] (std::size_t i) noexcept { return items[i]; }
    const T& operator[] (std::size_t i) const noexcept { return items[i]; }

    T* begin() noexcept { return items; }
    T* end() noexcept { return items + count; }
    const T* begin() const noexcept { return items; }
    const T* end() const noexcept { return items + count; }

protected:
    OwnedItems() noexcept = default;
    ~OwnedItems() = default;

    void swapItems (OwnedItems& other) noexcept
    {
        std::swap (items, other.items);
        std::swap (count, other.count);
    }

    T* items = nullptr;
    std::size_t count = 0;
};

} // namespace rmx::dsp
