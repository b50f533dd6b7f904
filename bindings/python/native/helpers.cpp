// SPDX-License-Identifier: MIT
// The C++ API's helper that the C exports do not offer one to one, given C
// names for the Python package: the continued RC4 keystream
// (kalvex::Rc4Stream). It reaches the library only through kalvex.hpp, so it
// runs on whichever libkalvex.so.1 the package loaded first (the dynamic
// loader matches this file's dependency by its soname).
// No C++ exception crosses into C: a bad key is answered with a null stream.
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>

#include "kalvex.hpp"

#if defined(_WIN32)
#define KALVEX_PYTHON_API extern "C" __declspec(dllexport)
#else
#define KALVEX_PYTHON_API extern "C" __attribute__((visibility("default")))
#endif

KALVEX_PYTHON_API void* kalvex_python_rc4_stream_new(const std::uint8_t* key, std::size_t size) {
    try {
        return new kalvex::Rc4Stream(std::span<const std::uint8_t>(key, size));
    } catch (const std::exception&) {
        return nullptr;
    }
}

KALVEX_PYTHON_API void kalvex_python_rc4_stream_code(void* stream, std::uint8_t* data,
                                                     std::size_t size) {
    static_cast<kalvex::Rc4Stream*>(stream)->Code(std::span<std::uint8_t>(data, size));
}

// Deleting the stream wipes its permutation and indices.
KALVEX_PYTHON_API void kalvex_python_rc4_stream_free(void* stream) {
    delete static_cast<kalvex::Rc4Stream*>(stream);
}
