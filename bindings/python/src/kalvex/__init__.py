# SPDX-License-Identifier: MIT
"""Python bindings for the Kalvex cipher library.

DES, IDEA (with the library's own key schedule), RC4 (whose stream indices
restart on every call) and AES-128, exactly as the native exports compute them.

Buffers: every coding function takes any buffer that is contiguous in memory
(C- or Fortran-ordered) through the buffer protocol: ``bytes``,
``bytearray``, ``memoryview``, ``array.array``, a numpy array, an ``mmap``.
A writable buffer is coded in place, as the native export does, and the call
returns that same object: no copy is made. A read-only one is copied once,
into a new ``bytes`` object, which is coded and returned. Keys are bytes (a
buffer of wider items, such as a float64 array, is refused). Arguments are
checked before the library is called: a wrong type raises ``TypeError`` (a
bool where a number or a flag is wanted too) and a wrong size or value
``ValueError``, each naming the argument ("DES key: needs 8 bytes, got 5").

Threads: the functions may run in several threads at once (the library keeps
no state and the calls on large buffers release the GIL). An ``RC4State``, ``RC4Stream`` or
``IdeaSubKeys`` may be shared by threads: each serialises the calls made on
it, so the results are those of the same calls made one after another.

The native library is the copy this package carries; the environment variable
``KALVEX_LIBRARY`` chooses another (a path, or ``libkalvex.so.1`` for the
installed system library). ``kalvex.library_path`` says which one is in use.

DES, IDEA, RC4 and ECB coding are legacy: use them to read and write data of
existing programs, not for new designs.
"""

from __future__ import annotations

import ctypes as _ctypes
import operator as _operator
import threading as _threading
import typing as _typing

from ._buffers import Data as _Data
from ._buffers import Key as _Key
from ._library import helpers as _helpers
from ._library import library as _lib
from ._library import library_path
# The functions of one call each are compiled (kalvex/_native), with the
# buffer rules and messages of _buffers.py: the single-block functions and the
# array drivers call the loaded library's exports, the ECB helpers its bulk
# paths (one key setup per call). _library binds the module first.
from ._native import (
    decode_aes, decode_aes_ecb, decode_array_des, decode_array_idea, decode_des, decode_des_ecb,
    decode_idea, decode_idea_ecb, encode_aes, encode_aes_ecb, encode_array_des, encode_array_idea,
    encode_des, encode_des_ecb, encode_idea, encode_idea_ecb)
from ._identify import identify
from ._version import __version__  # written by setup.py from the project's version

__all__ = [
    "encode_des", "decode_des", "encode_array_des", "decode_array_des",
    "encode_des_ecb", "decode_des_ecb",
    "IdeaSubKeys", "idea_block", "encode_idea", "decode_idea",
    "encode_array_idea", "decode_array_idea", "encode_idea_ecb", "decode_idea_ecb",
    "RC4State", "RC4Stream", "make_rc4_key", "code_rc4",
    "encode_aes", "decode_aes", "encode_aes_ecb", "decode_aes_ecb",
    "library_path", "identify",
]

if _typing.TYPE_CHECKING:  # names of the annotations, not of the module
    from typing import Any, Iterable, Optional

    # Anything that exposes a contiguous buffer (bytes, bytearray, memoryview,
    # array.array, numpy arrays, mmap, ...).
    Buffer = Any


def __dir__() -> list[str]:
    """The API, without the modules and helpers it is made of."""
    return sorted(__all__ + ["__version__"])


_IDEA_BLOCK = 8
_IDEA_KEY = 16
_IDEA_SUBKEYS = 52
_RC4_STATE = 256
_RC4_MAX_KEY = 256
_INT32_MAX = 2**31 - 1


def _length(length: Optional[int], available: int, limit: int, what: str) -> int:
    """The byte count to code: all of the buffer by default, else an integer
    from 0 to the buffer's size (and at most `limit`)."""
    if length is None:
        length = available
    elif isinstance(length, bool):
        raise TypeError(f"{what}: expected an integer, got bool")
    else:
        try:
            length = _operator.index(length)
        except TypeError:
            raise TypeError(f"{what}: expected an integer, got {type(length).__name__}") from None
    if not 0 <= length <= min(available, limit):
        raise ValueError(f"{what}: must be between 0 and {min(available, limit)}, got {length}")
    return length


# --- IDEA --------------------------------------------------------------------

class IdeaSubKeys:
    """A 52-word IDEA subkey table (encryption or decryption) for :meth:`block`.

    Built from a 16-byte key with the library's own key schedule, or from 52
    words with :meth:`from_words`. Calls on one table are serialised, so it
    may be shared by threads.
    """

    __slots__ = ("_words", "_lock", "encrypt")

    def __init__(self, key: Buffer, encrypt: bool = True) -> None:
        if not isinstance(encrypt, bool):
            # Not its truth: encrypt="no" would make an encryption table.
            raise TypeError(f"IDEA encrypt: expected a bool, got {type(encrypt).__name__}")
        self._lock = _threading.Lock()
        self._words = (_ctypes.c_uint16 * _IDEA_SUBKEYS)()
        with _Key(key, "IDEA key", _IDEA_KEY) as k:
            _lib.MakeIdeaKey(k.array, _IDEA_KEY - 1, self._words, _IDEA_SUBKEYS - 1,
                             1 if encrypt else 0)
        self.encrypt: Optional[bool] = encrypt

    @classmethod
    def from_words(cls, words: Iterable[int]) -> "IdeaSubKeys":
        """A table made by the host: exactly 52 words, each 0 to 65535."""
        values = list(words)
        if len(values) != _IDEA_SUBKEYS:
            raise ValueError(f"IDEA subkeys: needs {_IDEA_SUBKEYS} words, got {len(values)}")
        if any(isinstance(v, bool) or not isinstance(v, int) for v in values):
            raise TypeError("IDEA subkeys: every word must be an integer")
        if any(not 0 <= v <= 0xFFFF for v in values):
            raise ValueError("IDEA subkeys: every word must be between 0 and 65535")
        table = cls.__new__(cls)
        table._lock = _threading.Lock()
        table._words = (_ctypes.c_uint16 * _IDEA_SUBKEYS)(*values)
        table.encrypt = None
        return table

    @property
    def words(self) -> tuple[int, ...]:
        """The 52 subkey words, position 0 first."""
        with self._lock:
            return tuple(self._words)

    def block(self, block: Buffer) -> Buffer:
        """Runs the IDEA transform on one 8-byte block with this table."""
        with _Data(block, "IDEA block") as work:
            if work.size != _IDEA_BLOCK:
                raise ValueError(f"IDEA block: needs {_IDEA_BLOCK} bytes, got {work.size}")
            with self._lock:
                _lib.IdeaBlock(work.at(), _IDEA_BLOCK - 1, self._words, _IDEA_SUBKEYS - 1)
        return work.result

    def __del__(self) -> None:
        words = getattr(self, "_words", None)
        if words is not None:
            _ctypes.memset(words, 0, _ctypes.sizeof(words))

    def __repr__(self) -> str:
        kind = {True: "encryption", False: "decryption", None: "host-made"}[self.encrypt]
        return f"<IdeaSubKeys {kind} table>"


def idea_block(block: Buffer, subkeys: IdeaSubKeys) -> Buffer:
    """Runs the IDEA transform on one 8-byte block with a subkey table."""
    if not isinstance(subkeys, IdeaSubKeys):
        raise TypeError(f"IDEA subkeys: expected IdeaSubKeys, got {type(subkeys).__name__}")
    return subkeys.block(block)




# --- RC4 ---------------------------------------------------------------------

_RC4_KEY_SIZES = range(1, _RC4_MAX_KEY + 1)


class RC4State:
    """A 256-byte RC4 permutation, as ``MakeRC4Key`` leaves it.

    Each :meth:`code` call is one ``CodeRC4`` call: the stream indices start
    from zero every time, so a message must be decoded in the same pieces it
    was encoded in. Calls on one state are serialised, so threads sharing it
    get what the same calls one after another give (and never the same
    keystream twice).
    """

    __slots__ = ("_state", "_lock")

    def __init__(self, key: Buffer) -> None:
        self._lock = _threading.Lock()
        self._state = (_ctypes.c_uint8 * _RC4_STATE)()
        with _Key(key, "RC4 key", allowed=_RC4_KEY_SIZES) as k:
            _lib.MakeRC4Key(self._state, _RC4_STATE - 1, k.array, k.size - 1, k.size)

    @classmethod
    def from_bytes(cls, state: Buffer) -> "RC4State":
        """Restores a state saved with :attr:`state`."""
        restored = cls.__new__(cls)
        restored._lock = _threading.Lock()
        restored._state = (_ctypes.c_uint8 * _RC4_STATE)()
        with _Key(state, "RC4 state", _RC4_STATE) as saved:
            _ctypes.memmove(restored._state, saved.array, _RC4_STATE)
        return restored

    @property
    def state(self) -> bytes:
        """The 256 permutation bytes (they alone decide what follows)."""
        with self._lock:
            return bytes(self._state)

    def copy(self) -> "RC4State":
        return RC4State.from_bytes(self.state)

    def code(self, data: Buffer, length: Optional[int] = None) -> Buffer:
        """XORs the first ``length`` bytes (default all, at most 2**31 - 1)
        with keystream: one ``CodeRC4`` call."""
        with _Data(data, "RC4 data") as work:
            length = _length(length, work.size, _INT32_MAX, "RC4 length")
            with self._lock:
                _lib.CodeRC4(work.at(), work.size - 1, length, self._state, _RC4_STATE - 1)
        return work.result

    def __del__(self) -> None:
        state = getattr(self, "_state", None)
        if state is not None:
            _ctypes.memset(state, 0, _RC4_STATE)


def make_rc4_key(key: Buffer) -> RC4State:
    """RC4 key setup: a new :class:`RC4State` from a 1- to 256-byte key."""
    return RC4State(key)


def code_rc4(data: Buffer, state: RC4State, length: Optional[int] = None) -> Buffer:
    """One ``CodeRC4`` call on ``state`` (indices restart at zero)."""
    if not isinstance(state, RC4State):
        raise TypeError(f"RC4 state: expected RC4State, got {type(state).__name__}")
    return state.code(data, length)


def _need_helpers(what: str):
    if _helpers is None:
        raise RuntimeError(f"{what} needs the helper library that the package builds beside "
                           "its copy of libkalvex.so.1; this installation has none")
    return _helpers


class RC4Stream:
    """The standard RC4 keystream continued across calls (the C++ API's
    ``Rc4Stream``): the indices i and j are kept from one :meth:`code` call to
    the next, so a message coded in chunks of any sizes gives the same bytes
    as coded at once, which equals one ``CodeRC4`` call over all of it. Calls
    on one stream are serialised, so it may be shared by threads.
    """

    __slots__ = ("_stream", "_lock", "_functions")

    def __init__(self, key: Buffer) -> None:
        self._stream = None
        self._lock = _threading.Lock()
        self._functions = _need_helpers("RC4Stream")
        with _Key(key, "RC4 key", allowed=_RC4_KEY_SIZES) as k:
            self._stream = self._functions.kalvex_python_rc4_stream_new(k.array, k.size)
        if not self._stream:
            raise MemoryError("RC4Stream: the stream could not be made")

    def code(self, data: Buffer) -> Buffer:
        """XORs all of ``data`` with the next ``len(data)`` keystream bytes."""
        with _Data(data, "RC4 data") as work:
            with self._lock:
                self._functions.kalvex_python_rc4_stream_code(self._stream, work.at(), work.size)
        return work.result

    def __del__(self) -> None:
        stream = getattr(self, "_stream", None)
        if stream:
            self._functions.kalvex_python_rc4_stream_free(stream)
            self._stream = None
