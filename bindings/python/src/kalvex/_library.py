# SPDX-License-Identifier: MIT
"""Locating and loading the native Kalvex library, and the export prototypes.

The library is, in this order:
  1. the one named by the environment variable KALVEX_LIBRARY: a path, or a
     name for the system's library search (``KALVEX_LIBRARY=libkalvex.so.1``
     picks an installed system library);
  2. the copy the package carries (built from the source tree with the
     package);
  3. the system's library (``ctypes.util.find_library("kalvex")``,
     ``libkalvex.so.1``), for a package built without its own copy.
The compiled module kalvex._native calls the exports of that library
through their addresses (bound here); the helper library beside the
package's copy (the continued RC4 stream, from the C++ API) runs on
whichever library was loaded too.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys

from . import _native

__all__ = ["library", "library_path", "helpers"]

_ENV_VARIABLE = "KALVEX_LIBRARY"
_HERE = os.path.dirname(os.path.abspath(__file__))

if sys.platform == "win32":
    _BUNDLED = os.path.join(_HERE, "Kalvex.dll")
    _SYSTEM = ["Kalvex.dll"]
    _HELPERS = os.path.join(_HERE, "kalvex_python.dll")
else:
    _BUNDLED = os.path.join(_HERE, "libkalvex.so.1")
    _SYSTEM = ["libkalvex.so.1", "libkalvex.so"]
    _HELPERS = os.path.join(_HERE, "libkalvex_python.so")


def _candidates() -> list[str]:
    explicit = os.environ.get(_ENV_VARIABLE)
    if explicit:
        return [explicit]
    names: list[str] = []
    if os.path.isfile(_BUNDLED):
        names.append(_BUNDLED)
    found = ctypes.util.find_library("kalvex")
    if found:
        names.append(found)
    return names + _SYSTEM


def _open(name: str) -> ctypes.CDLL:
    if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
        return ctypes.WinDLL(name)  # __stdcall exports
    return ctypes.CDLL(name)


def _load() -> tuple[ctypes.CDLL, str]:
    errors = []
    for name in _candidates():
        try:
            return _open(name), name
        except OSError as error:
            errors.append(f"{name}: {error}")
    if os.environ.get(_ENV_VARIABLE):
        raise OSError(f"cannot load the Kalvex library named by {_ENV_VARIABLE}: " + "; ".join(errors))
    raise OSError(
        "cannot load the Kalvex library: this package carries no copy of its own and none is "
        f"installed; set {_ENV_VARIABLE} to the path of libkalvex.so.1 (or Kalvex.dll). Tried: "
        + "; ".join(errors)
    )


_u8p = ctypes.POINTER(ctypes.c_uint8)
_u16p = ctypes.POINTER(ctypes.c_uint16)
_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_size = ctypes.c_size_t

# Each export: the argument types in order (open arrays as pointer + highest index).
_PROTOTYPES = {
    "EncodeDES": [_u8p, _i32, _u8p, _i32],
    "DecodeDES": [_u8p, _i32, _u8p, _i32],
    "EncodeArrayDES": [_u8p, _i32, _u8p, _i32, _i32],
    "DecodeArrayDES": [_u8p, _i32, _u8p, _i32, _i32],
    "MakeIdeaKey": [_u8p, _i32, _u16p, _i32, _u32],
    "IdeaBlock": [_u8p, _i32, _u16p, _i32],
    "EncodeIdea": [_u8p, _i32, _u8p, _i32],
    "DecodeIdea": [_u8p, _i32, _u8p, _i32],
    "EncodeArrayIdea": [_u8p, _i32, _u8p, _i32, _i32],
    "DecodeArrayIdea": [_u8p, _i32, _u8p, _i32, _i32],
    "MakeRC4Key": [_u8p, _i32, _u8p, _i32, _i32],
    "CodeRC4": [_u8p, _i32, _i32, _u8p, _i32],
    "EncodeAes": [_u8p, _i32, _u8p, _i32],
    "DecodeAes": [_u8p, _i32, _u8p, _i32],
}

# The helper library: (result type, argument types) per function.
_HELPER_PROTOTYPES = {
    "kalvex_python_rc4_stream_new": (ctypes.c_void_p, [_u8p, _size]),
    "kalvex_python_rc4_stream_code": (None, [ctypes.c_void_p, _u8p, _size]),
    "kalvex_python_rc4_stream_free": (None, [ctypes.c_void_p]),
}

library, library_path = _load()
for _name, _argtypes in _PROTOTYPES.items():
    _function = getattr(library, _name)
    _function.argtypes = _argtypes
    _function.restype = None

# The exports the compiled module calls, in the order its bind() takes them.
_NATIVE_EXPORTS = ["EncodeDES", "DecodeDES", "EncodeIdea", "DecodeIdea", "EncodeAes", "DecodeAes",
                   "EncodeArrayDES", "DecodeArrayDES", "EncodeArrayIdea", "DecodeArrayIdea"]
_native.bind(tuple(ctypes.cast(getattr(library, name), ctypes.c_void_p).value
                   for name in _NATIVE_EXPORTS))


def _load_helpers() -> ctypes.CDLL | None:
    if not os.path.isfile(_HELPERS):
        return None
    loaded = ctypes.CDLL(_HELPERS)
    for name, (restype, argtypes) in _HELPER_PROTOTYPES.items():
        function = getattr(loaded, name)
        function.argtypes = argtypes
        function.restype = restype
    return loaded


# None when the package was built without its native part.
helpers = _load_helpers()
