// SPDX-License-Identifier: MIT
// The run-time choice among a family's backends.
//
// Each family keeps one constant list of the backends compiled in, in order of
// preference (fastest first) and ending with a fallback that runs everywhere.
// An entry is an aggregate with at least `name` and `bool (*supported)()`; the
// choice is the first entry whose supported() is true. The backends are
// declared on every target; the list's `#if` lines alone say which are
// compiled in, so a new backend, once declared, is one line in its family's
// list.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace kalvex::common {

// Calls `fn` with the position of the first entry of the constant list kList
// that can run here, as a std::integral_constant: the body reads the entry as
// a constant (`constexpr auto& backend = kList[chosen];`), so its calls
// through the entry are direct calls, and the choice costs the supported()
// tests and no load of a function pointer. The last entry is the fallback and
// is taken without asking.
template <const auto& kList, std::size_t kIndex = 0, typename Fn>
inline decltype(auto) WithFirstSupported(Fn&& fn) {
    constexpr std::size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(kList)>>;
    static_assert(kCount > 0, "a backend list ends with its fallback");
    if constexpr (kIndex + 1 < kCount) {
        constexpr auto supported = kList[kIndex].supported;
        if (supported()) return fn(std::integral_constant<std::size_t, kIndex>{});
        return WithFirstSupported<kList, kIndex + 1>(std::forward<Fn>(fn));
    } else {
        return fn(std::integral_constant<std::size_t, kIndex>{});
    }
}

// Calls the function that the entry member kFunction (&Entry::encrypt, ...)
// of the first supported entry of kList holds, directly.
template <const auto& kList, auto kFunction, typename... Args>
inline decltype(auto) CallChosen(Args&&... args) {
    return WithFirstSupported<kList>([&](auto chosen) -> decltype(auto) {
        constexpr auto function = kList[chosen].*kFunction;
        return function(std::forward<Args>(args)...);
    });
}

// The first entry of kList that can run here (the same choice).
template <const auto& kList>
inline const auto& FirstSupported() {
    return WithFirstSupported<kList>([](auto chosen) -> const auto& { return kList[chosen]; });
}

// An entry of a list whose backends each offer one operation in two
// directions, both of type `Fn` (one block, or an array of blocks): what the
// AES list and the two DES lists hold. A family with other operations (RC4's
// key setup and coding, IDEA's subkey tables) declares its own entry type.
template <typename Fn>
struct EncryptDecryptBackend {
    const char* name;
    bool (*supported)();
    Fn* encrypt;
    Fn* decrypt;
};

// For the fallback's own `supported`.
constexpr bool AlwaysSupported() noexcept { return true; }

}  // namespace kalvex::common
