// SPDX-License-Identifier: MIT
// The tool's allocation functions (tools/kalvex/secret.cpp, linked into this
// test as into the tool): every form of operator new gives a block of the
// size and alignment asked for, and every form of operator delete hands it to
// free() cleared. free() is wrapped at link time (-Wl,--wrap=free), so each
// block on its way there is read whole, as far as malloc_usable_size, before
// it is freed. A form that secret.cpp does not define is the C++ runtime's,
// whose free() is not the wrapped one: no block is seen and the case fails.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" void __real_free(void* p);

// Under AddressSanitizer an allocation too large for any allocator is an
// error that ends the program unless the allocator may return null; the
// test's impossible sizes need it to.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// What the wrapped free() saw of the first block it was given while armed.
struct Freed {
    const unsigned char* block = nullptr;
    std::size_t usable = 0;
    bool cleared = false;
};
bool armed = false;
Freed freed;

}  // namespace

extern "C" void __wrap_free(void* p) {
    if (armed && p != nullptr) {
        armed = false;
        const auto* bytes = static_cast<const unsigned char*>(p);
        freed.block = bytes;
        freed.usable = malloc_usable_size(p);
        freed.cleared = true;
        for (std::size_t i = 0; i < freed.usable; ++i) freed.cleared &= bytes[i] == 0;
    }
    __real_free(p);
}

namespace {

using std::align_val_t;
using std::nothrow;

struct alignas(64) Line {
    unsigned char bytes[64];
};

// One way into the heap and its way out. `align` is the alignment the form
// asks for (the aligned forms take it as their argument).
struct Form {
    const char* name;
    void* (*allocate)(std::size_t size, std::size_t align);
    void (*release)(void* p, std::size_t size, std::size_t align);
    bool aligned;
};

const Form kForms[] = {
    {"new, delete", [](std::size_t n, std::size_t) { return ::operator new(n); },
     [](void* p, std::size_t, std::size_t) { ::operator delete(p); }, false},
    {"new, sized delete", [](std::size_t n, std::size_t) { return ::operator new(n); },
     [](void* p, std::size_t n, std::size_t) { ::operator delete(p, n); }, false},
    {"new[], delete[]", [](std::size_t n, std::size_t) { return ::operator new[](n); },
     [](void* p, std::size_t, std::size_t) { ::operator delete[](p); }, false},
    {"new[], sized delete[]", [](std::size_t n, std::size_t) { return ::operator new[](n); },
     [](void* p, std::size_t n, std::size_t) { ::operator delete[](p, n); }, false},
    {"nothrow new, delete", [](std::size_t n, std::size_t) { return ::operator new(n, nothrow); },
     [](void* p, std::size_t, std::size_t) { ::operator delete(p); }, false},
    {"nothrow new, nothrow delete",
     [](std::size_t n, std::size_t) { return ::operator new(n, nothrow); },
     [](void* p, std::size_t, std::size_t) { ::operator delete(p, nothrow); }, false},
    {"nothrow new[], nothrow delete[]",
     [](std::size_t n, std::size_t) { return ::operator new[](n, nothrow); },
     [](void* p, std::size_t, std::size_t) { ::operator delete[](p, nothrow); }, false},
    {"nothrow new-expression, delete[]",
     [](std::size_t n, std::size_t) -> void* { return new (nothrow) unsigned char[n]; },
     [](void* p, std::size_t, std::size_t) { delete[] static_cast<unsigned char*>(p); }, false},
    {"aligned new, aligned delete",
     [](std::size_t n, std::size_t a) { return ::operator new (n, align_val_t{a}); },
     [](void* p, std::size_t, std::size_t a) { ::operator delete (p, align_val_t{a}); }, true},
    {"aligned new, sized aligned delete",
     [](std::size_t n, std::size_t a) { return ::operator new (n, align_val_t{a}); },
     [](void* p, std::size_t n, std::size_t a) { ::operator delete (p, n, align_val_t{a}); }, true},
    {"aligned new[], aligned delete[]",
     [](std::size_t n, std::size_t a) { return ::operator new[](n, align_val_t{a}); },
     [](void* p, std::size_t, std::size_t a) { ::operator delete[](p, align_val_t{a}); }, true},
    {"aligned new[], sized aligned delete[]",
     [](std::size_t n, std::size_t a) { return ::operator new[](n, align_val_t{a}); },
     [](void* p, std::size_t n, std::size_t a) { ::operator delete[](p, n, align_val_t{a}); },
     true},
    {"aligned nothrow new, aligned delete",
     [](std::size_t n, std::size_t a) { return ::operator new (n, align_val_t{a}, nothrow); },
     [](void* p, std::size_t, std::size_t a) { ::operator delete (p, align_val_t{a}); }, true},
    {"aligned nothrow new, aligned nothrow delete",
     [](std::size_t n, std::size_t a) { return ::operator new (n, align_val_t{a}, nothrow); },
     [](void* p, std::size_t, std::size_t a) { ::operator delete (p, align_val_t{a}, nothrow); },
     true},
    {"aligned nothrow new[], aligned nothrow delete[]",
     [](std::size_t n, std::size_t a) { return ::operator new[](n, align_val_t{a}, nothrow); },
     [](void* p, std::size_t, std::size_t a) { ::operator delete[](p, align_val_t{a}, nothrow); },
     true},
    // What a new-expression of an over-aligned type calls (the compiler picks
    // the aligned forms; `align` is the type's, 64).
    {"new-expression of an over-aligned type, delete[]",
     [](std::size_t n, std::size_t) -> void* { return new Line[n / sizeof(Line) + 1]; },
     [](void* p, std::size_t, std::size_t) { delete[] static_cast<Line*>(p); }, true},
};

TEST(ToolAllocator, EveryFormClearsTheBlockItFrees) {
    for (const Form& form : kForms) {
        for (std::size_t align : {16, 64, 4096}) {
            if (std::strstr(form.name, "over-aligned") != nullptr && align != alignof(Line))
                continue;
            if (!form.aligned && align != 16) continue;
            for (std::size_t size : {0, 1, 24, 4096, 100000, 300000}) {
                SCOPED_TRACE(::testing::Message()
                             << form.name << ", " << size << " bytes, alignment " << align);
                auto* p = static_cast<unsigned char*>(form.allocate(size, align));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u);
                std::memset(p, 0xa5, size);
                __asm__ __volatile__("" : : "r"(p) : "memory");
                freed = {};
                armed = true;
                form.release(p, size, align);
                armed = false;
                ASSERT_NE(freed.block, nullptr) << "the block did not reach the wiping allocator";
                // The block malloc gave holds the one handed out (the same
                // address where no stricter alignment was asked for).
                if (!form.aligned) {
                    EXPECT_EQ(freed.block, p);
                }
                EXPECT_LE(freed.block, p);
                EXPECT_LE(p + size, freed.block + freed.usable);
                EXPECT_TRUE(freed.cleared) << "the freed block still held data";
            }
        }
    }
}

int handler_calls = 0;
void GiveUpOnSecondCall() {
    if (++handler_calls == 2) std::set_new_handler(nullptr);
}

// A size no allocator can give: the throwing forms throw std::bad_alloc, the
// nothrow forms return null, and both ask the new-handler first, again until
// it is removed.
TEST(ToolAllocator, FailureGoesThroughTheNewHandler) {
    volatile std::size_t huge = SIZE_MAX - 8;
    const std::size_t n = huge;
    const struct {
        const char* name;
        bool nothrow_form;
        void* (*allocate)(std::size_t);
    } cases[] = {
        {"new", false, [](std::size_t s) { return ::operator new(s); }},
        {"new[]", false, [](std::size_t s) { return ::operator new[](s); }},
        {"aligned new", false, [](std::size_t s) { return ::operator new (s, align_val_t{64}); }},
        {"aligned new[]", false,
         [](std::size_t s) { return ::operator new[](s, align_val_t{64}); }},
        {"nothrow new", true, [](std::size_t s) { return ::operator new(s, nothrow); }},
        {"nothrow new[]", true, [](std::size_t s) { return ::operator new[](s, nothrow); }},
        {"aligned nothrow new", true,
         [](std::size_t s) { return ::operator new (s, align_val_t{64}, nothrow); }},
        {"aligned nothrow new[]", true,
         [](std::size_t s) { return ::operator new[](s, align_val_t{64}, nothrow); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler_calls = 0;
        std::set_new_handler(GiveUpOnSecondCall);
        if (c.nothrow_form) {
            EXPECT_EQ(c.allocate(n), nullptr);
        } else {
            EXPECT_THROW(c.allocate(n), std::bad_alloc);
        }
        EXPECT_EQ(handler_calls, 2);
        std::set_new_handler(nullptr);
    }
}

}  // namespace
