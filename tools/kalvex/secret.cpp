// SPDX-License-Identifier: MIT
// Memory that held key text is cleared before it is given back: every block
// the tool frees through operator delete (the strings and vectors of the
// argument parser, which copies each argument several times), and the stack
// below the parser once it has returned.
#include "secret.hpp"

#include <malloc.h>

#include <cstdlib>
#include <new>

#if defined(_WIN32)
#define KALVEX_BLOCK_SIZE _msize
#else
#define KALVEX_BLOCK_SIZE malloc_usable_size
#endif

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    kalvex::detail::Wipe(p, KALVEX_BLOCK_SIZE(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace kalvex::tool {

__attribute__((noinline)) void BurnStack() noexcept {
    unsigned char stack[64 * 1024];
    kalvex::detail::Wipe(stack, sizeof stack);
    __asm__ __volatile__("" : : "r"(stack) : "memory");
}

}  // namespace kalvex::tool
