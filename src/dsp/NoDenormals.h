#pragma once

#include <cstdint>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace rmx::dsp
{

/** Flush-to-zero and denormals-are-zero for the scope, the caller's mode restored at
    its end. A scope inside one that has already set the mode (the engine's inside the
    processor's) finds the bits set and touches nothing: writing the control register
    stalls the pipeline, twice per nesting level and block. The thread that makes it
    must be the one that ends it. */
class NoDenormalsScope
{
public:
    NoDenormalsScope() noexcept
    {
       #if defined(__SSE2__)
        saved = _mm_getcsr();
        changed = (saved & mask) != mask;
        if (changed)
            _mm_setcsr (saved | mask);
       #elif defined(__aarch64__)
        asm volatile ("mrs %0, fpcr" : "=r"(saved));
        changed = (saved & mask) != mask;
        if (changed)
        {
            const std::uint64_t set = saved | mask;
            asm volatile ("msr fpcr, %0" : : "r"(set));
        }
       #endif
    }

    ~NoDenormalsScope() noexcept
    {
       #if defined(__SSE2__)
        if (changed)
            _mm_setcsr (saved);
       #elif defined(__aarch64__)
        if (changed)
            asm volatile ("msr fpcr, %0" : : "r"(saved));
       #endif
    }

    NoDenormalsScope (const NoDenormalsScope&) = delete;
    NoDenormalsScope& operator= (const NoDenormalsScope&) = delete;

private:
   #if defined(__SSE2__)
    static constexpr unsigned mask = 0x8040u;             // FTZ and DAZ
    unsigned saved = 0;
   #elif defined(__aarch64__)
    static constexpr std::uint64_t mask = 1u << 24;       // FZ
    std::uint64_t saved = 0;
   #endif
    bool changed = false;
};

} // namespace rmx::dsp
