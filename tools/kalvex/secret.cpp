// SPDX-License-Identifier: MIT
// Memory that held key text is cleared before it is given back: every block
// the tool frees through operator delete (the strings and vectors of the
// argument parser, which copies each argument several times), and the stack
// below the parser once it has returned.
//
// Every replaceable form of operator new and delete is defined here (plain,
// array, sized, nothrow and aligned), so that no form falls back to the C++
// runtime's own, which would hand its blocks to free() unwiped. They all end
// in one allocator: plain blocks straight from malloc, aligned ones carved out
// of a larger malloc block (below).
#include "secret.hpp"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#define KALVEX_BLOCK_SIZE _msize
#else
#define KALVEX_BLOCK_SIZE malloc_usable_size
#endif

namespace {

void* TryAllocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

// Clears the whole block malloc gave, as far as its usable size, then frees it.
void Release(void* block) noexcept {
    if (block == nullptr) return;
    kalvex::detail::Wipe(block, KALVEX_BLOCK_SIZE(block));
    std::free(block);
}

// A block of a stricter alignment than malloc's is an ordinary malloc block
// large enough to hold an aligned address with one pointer before it; that
// pointer keeps the address malloc returned, so the release wipes and frees
// the whole block. (The C libraries' aligned allocators would need a free of
// their own on Windows, with no way there to learn a block's size.)
void* TryAllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
    std::size_t align = static_cast<std::size_t>(alignment);
    if (align < alignof(void*)) align = alignof(void*);
    const std::size_t extra = sizeof(void*) + align - 1;
    if (size > SIZE_MAX - extra) return nullptr;
    void* block = std::malloc(size + extra);
    if (block == nullptr) return nullptr;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    void** aligned = reinterpret_cast<void**>((first + align - 1) & ~std::uintptr_t{align - 1});
    aligned[-1] = block;
    return aligned;
}

void ReleaseAligned(void* p) noexcept {
    if (p != nullptr) Release(static_cast<void**>(p)[-1]);
}

// The throwing forms retry through the new-handler, as the standard's own
// do: it may free memory, throw std::bad_alloc or end the program; without
// one, failure is std::bad_alloc.
template <typename Attempt>
void* AllocateOrThrow(Attempt attempt) {
    for (;;) {
        if (void* p = attempt()) return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

// The nothrow forms: the throwing ones' result, or null where they throw.
template <typename Attempt>
void* AllocateOrNull(Attempt attempt) noexcept {
    try {
        return AllocateOrThrow(attempt);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow([size] { return TryAllocate(size); });
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow([size] { return TryAllocate(size); });
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull([size] { return TryAllocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull([size] { return TryAllocate(size); });
}
void* operator new(std::size_t size, std::align_val_t align) {
    return AllocateOrThrow([size, align] { return TryAllocateAligned(size, align); });
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return AllocateOrThrow([size, align] { return TryAllocateAligned(size, align); });
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateOrNull([size, align] { return TryAllocateAligned(size, align); });
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return AllocateOrNull([size, align] { return TryAllocateAligned(size, align); });
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    ReleaseAligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    ReleaseAligned(p);
}

namespace kalvex::tool {

__attribute__((noinline)) void BurnStack() noexcept {
    unsigned char stack[64 * 1024];
    kalvex::detail::Wipe(stack, sizeof stack);
    __asm__ __volatile__("" : : "r"(stack) : "memory");
}

}  // namespace kalvex::tool
