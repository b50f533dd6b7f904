"""Locating and loading the native Kalvex library, and the export prototypes."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys

__all__ = ["library"]

_ENV_VARIABLE = "KALVEX_LIBRARY"


def _candidates() -> list[str]:
    explicit = os.environ.get(_ENV_VARIABLE)
    if explicit:
        return [explicit]
    names: list[str] = []
    found = ctypes.util.find_library("kalvex")
    if found:
        names.append(found)
    if sys.platform == "win32":
        names.append("Kalvex.dll")
    else:
        names += ["libkalvex.so.1", "libkalvex.so"]
    return names


def _load() -> ctypes.CDLL:
    errors = []
    for name in _candidates():
        try:
            if sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4:
                return ctypes.WinDLL(name)  # __stdcall exports
            return ctypes.CDLL(name)
        except OSError as error:
            errors.append(f"{name}: {error}")
    raise OSError(
        "cannot load the Kalvex library; set KALVEX_LIBRARY to the path of "
        "libkalvex.so.1 (or Kalvex.dll). Tried: " + "; ".join(errors)
    )


_u8p = ctypes.POINTER(ctypes.c_uint8)
_u16p = ctypes.POINTER(ctypes.c_uint16)
_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32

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

library = _load()
for _name, _argtypes in _PROTOTYPES.items():
    _function = getattr(library, _name)
    _function.argtypes = _argtypes
    _function.restype = None
