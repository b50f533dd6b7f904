# SPDX-License-Identifier: MIT
"""``kalvex.identify``: which candidate key, with which cipher (and for RC4 in
which ``CodeRC4`` pieces), coded some data.

It runs the identification core of ``kalvex identify`` (``kalvex_identify.h``,
carried in the package's helper library) and returns the same matches, best
first; ``kind`` comes from the core's own checks (the tool asks libmagic).
"""

from __future__ import annotations

import ctypes
from typing import Any, Iterable, Optional

from ._library import helpers as _helpers

__all__ = ["identify"]

_CIPHERS = ("des", "idea", "aes", "rc4")
_u8p = ctypes.POINTER(ctypes.c_uint8)
_size = ctypes.c_size_t


class _Match(ctypes.Structure):
    """kalvex_identify_match of kalvex_identify.h."""
    _fields_ = [("cipher", ctypes.c_int), ("key_index", _size), ("score", ctypes.c_double),
                ("piece_count", _size), ("pieces", ctypes.POINTER(ctypes.c_uint64)),
                ("kind", ctypes.c_char_p), ("clear_tail", _size), ("plaintext", _u8p),
                ("plaintext_size", _size)]


_PROTOTYPES = {
    "kalvex_identify_run": (ctypes.c_void_p, [_u8p, _size, _u8p, ctypes.POINTER(_size), _size,
                                              _size]),
    "kalvex_identify_count": (_size, [ctypes.c_void_p]),
    "kalvex_identify_get": (ctypes.c_int, [ctypes.c_void_p, _size, ctypes.POINTER(_Match)]),
    "kalvex_identify_free": (None, [ctypes.c_void_p]),
}
if _helpers is not None and hasattr(_helpers, "kalvex_identify_run"):
    for _name, (_restype, _argtypes) in _PROTOTYPES.items():
        getattr(_helpers, _name).restype = _restype
        getattr(_helpers, _name).argtypes = _argtypes


def _bytes(value: Any, what: str, key: bool = False) -> bytes:
    """A copy of a bytes-like object; for a key also a hex string. A key is
    bytes: a buffer of wider items is refused."""
    if isinstance(value, str):
        if not key:
            raise TypeError(f"{what}: expected a bytes-like object, got str")
        try:
            return bytes.fromhex(value)
        except ValueError:
            raise ValueError(f"{what}: not hex") from None
    try:
        view = memoryview(value)
    except TypeError:
        raise TypeError(f"{what}: expected a bytes-like object{' or a hex string' if key else ''}, "
                        f"got {type(value).__name__}") from None
    with view:
        if key and view.itemsize != 1:
            raise TypeError(f"{what}: a key is bytes, got a buffer of {view.format!r} items")
        return view.tobytes()


def identify(data: Any, keys: Iterable[Any], sample: Optional[int] = None) -> list:
    """The plausible matches for ``data`` among the candidate ``keys`` (each a
    bytes-like object or a hex string), best first: dictionaries with
    ``cipher`` ("des", "idea", "aes" or "rc4"), ``key`` (the key as given, in
    hex), ``pieces`` (RC4 in more than one piece: the ``CodeRC4`` lengths,
    adding up to ``len(data)``), ``score`` (bits of evidence; 32 and up is a
    match) and ``kind`` (what the plaintext looks like). Every cipher a key's
    length allows is tried: DES with its first 8 bytes, IDEA and AES with its
    first 16, RC4 with the whole key (1 to 256 bytes). The first ``sample``
    bytes (default 65536) are decoded under each candidate. An empty list:
    no candidate gives plausible data."""
    if _helpers is None or not hasattr(_helpers, "kalvex_identify_run"):
        raise RuntimeError("kalvex.identify needs the helper library this package carries")
    if isinstance(keys, (str, bytes, bytearray, memoryview)):
        raise TypeError("keys: expected a list of keys, not a single key")
    key_list = [_bytes(k, f"key {n + 1}", key=True) for n, k in enumerate(keys)]
    if sample is None:
        sample = 0
    elif isinstance(sample, bool) or not isinstance(sample, int) or sample < 1:
        raise ValueError(f"sample: expected a positive integer, got {sample!r}")
    blob = _bytes(data, "data")
    data_array = (ctypes.c_uint8 * max(len(blob), 1)).from_buffer_copy(blob or b"\0")
    packed = b"".join(key_list)
    keys_array = (ctypes.c_uint8 * max(len(packed), 1)).from_buffer_copy(packed or b"\0")
    sizes = (ctypes.c_size_t * max(len(key_list), 1))(*[len(k) for k in key_list])
    result = _helpers.kalvex_identify_run(data_array, len(blob), keys_array, sizes,
                                          len(key_list), sample)
    try:
        if not result:
            raise MemoryError("kalvex.identify: out of memory")
        matches = []
        for index in range(_helpers.kalvex_identify_count(result)):
            m = _Match()
            _helpers.kalvex_identify_get(result, index, ctypes.byref(m))
            match = {"cipher": _CIPHERS[m.cipher], "key": key_list[m.key_index].hex()}
            if m.piece_count > 1:
                match["pieces"] = [m.pieces[k] for k in range(m.piece_count)]
            match["score"] = round(m.score, 1)
            match["kind"] = m.kind.decode("utf-8", "replace")
            matches.append(match)
        return matches
    finally:
        _helpers.kalvex_identify_free(result)
        ctypes.memset(keys_array, 0, ctypes.sizeof(keys_array))
        ctypes.memset(data_array, 0, ctypes.sizeof(data_array))
