"""Python bindings for the Kalvex cipher library.

DES, IDEA (with the library's own key schedule), RC4 (whose stream indices
restart on every call) and AES-128, exactly as the native exports compute them.

Buffers: every coding function accepts ``bytes``, ``bytearray`` or a
contiguous ``memoryview``. A writable buffer (``bytearray``, writable
``memoryview``) is transformed in place, as the native export does; a
read-only one is copied first. Either way the result is also returned as
``bytes``. Sizes are checked before the library is called and a wrong size
raises ``ValueError`` naming the argument, the size needed and the size given.

DES, IDEA, RC4 and ECB coding are legacy: use them to read and write data of
existing programs, not for new designs.
"""

from __future__ import annotations

import ctypes
from typing import Iterable, Union

from ._library import library as _lib

__all__ = [
    "encode_des", "decode_des", "encode_array_des", "decode_array_des",
    "IdeaSubKeys", "idea_block", "encode_idea", "decode_idea",
    "encode_array_idea", "decode_array_idea",
    "RC4State", "make_rc4_key", "code_rc4",
    "encode_aes", "decode_aes",
]

__version__ = "1.0.0"

Buffer = Union[bytes, bytearray, memoryview]

_DES_BLOCK = 8
_DES_KEY = 8
_IDEA_BLOCK = 8
_IDEA_KEY = 16
_IDEA_SUBKEYS = 52
_RC4_STATE = 256
_RC4_MAX_KEY = 256
_AES_BLOCK = 16
_AES_KEY = 16
_INT32_MAX = 2**31 - 1


def _as_bytes_view(value: Buffer, what: str) -> memoryview:
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what}: expected bytes, bytearray or memoryview, got {type(value).__name__}")
    view = memoryview(value)
    if not view.c_contiguous:
        raise ValueError(f"{what}: the buffer must be contiguous")
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def _check_size(view: memoryview, needed: int, what: str) -> None:
    if len(view) != needed:
        raise ValueError(f"{what}: needs {needed} bytes, got {len(view)}")


class _Working:
    """A ctypes array over the caller's buffer (writable) or over a copy."""

    def __init__(self, value: Buffer, what: str) -> None:
        view = _as_bytes_view(value, what)
        self._target = view if not view.readonly else None
        if self._target is not None and len(view) > 0:
            self.array = (ctypes.c_uint8 * len(view)).from_buffer(view)
        else:
            self.array = (ctypes.c_uint8 * max(len(view), 1)).from_buffer_copy(
                bytes(view) if len(view) else b"\0")
        self.length = len(view)

    def result(self) -> bytes:
        return bytes(self.array)[: self.length]


def _key_array(key: Buffer, needed: int, what: str) -> ctypes.Array:
    view = _as_bytes_view(key, what)
    _check_size(view, needed, what)
    return (ctypes.c_uint8 * needed).from_buffer_copy(view)


def _single_block(export, block: Buffer, key: Buffer, block_size: int, key_size: int,
                  cipher: str) -> bytes:
    work = _Working(block, f"{cipher} block")
    if work.length != block_size:
        raise ValueError(f"{cipher} block: needs {block_size} bytes, got {work.length}")
    key_array = _key_array(key, key_size, f"{cipher} key")
    try:
        export(work.array, block_size - 1, key_array, key_size - 1)
    finally:
        ctypes.memset(key_array, 0, key_size)
    return work.result()


def _array_driver(export, data: Buffer, key: Buffer, length: int | None, key_size: int,
                  cipher: str) -> bytes:
    work = _Working(data, f"{cipher} data")
    if length is None:
        length = work.length
    if not 0 <= length <= work.length or length > _INT32_MAX:
        raise ValueError(f"{cipher} length: must be between 0 and {min(work.length, _INT32_MAX)}, got {length}")
    key_array = _key_array(key, key_size, f"{cipher} key")
    try:
        export(work.array, work.length - 1, key_array, key_size - 1, length)
    finally:
        ctypes.memset(key_array, 0, key_size)
    return work.result()


# --- DES ---------------------------------------------------------------------

def encode_des(block: Buffer, key: Buffer) -> bytes:
    """DES-encrypts one 8-byte block under an 8-byte key (parity bits ignored)."""
    return _single_block(_lib.EncodeDES, block, key, _DES_BLOCK, _DES_KEY, "DES")


def decode_des(block: Buffer, key: Buffer) -> bytes:
    """DES-decrypts one 8-byte block under an 8-byte key."""
    return _single_block(_lib.DecodeDES, block, key, _DES_BLOCK, _DES_KEY, "DES")


def encode_array_des(data: Buffer, key: Buffer, length: int | None = None) -> bytes:
    """DES-ECB-encrypts the whole 8-byte blocks of the first ``length`` bytes
    (default: all of ``data``); trailing bytes are left as they are."""
    return _array_driver(_lib.EncodeArrayDES, data, key, length, _DES_KEY, "DES")


def decode_array_des(data: Buffer, key: Buffer, length: int | None = None) -> bytes:
    """DES-ECB-decrypts the whole 8-byte blocks, like :func:`encode_array_des`."""
    return _array_driver(_lib.DecodeArrayDES, data, key, length, _DES_KEY, "DES")


# --- IDEA --------------------------------------------------------------------

class IdeaSubKeys:
    """A 52-word IDEA subkey table (encryption or decryption) for :meth:`block`.

    Built from a 16-byte key with the library's own key schedule, or from 52
    words with :meth:`from_words`.
    """

    __slots__ = ("_words", "encrypt")

    def __init__(self, key: Buffer, encrypt: bool = True) -> None:
        key_array = _key_array(key, _IDEA_KEY, "IDEA key")
        self._words = (ctypes.c_uint16 * _IDEA_SUBKEYS)()
        _lib.MakeIdeaKey(key_array, _IDEA_KEY - 1, self._words, _IDEA_SUBKEYS - 1,
                         1 if encrypt else 0)
        ctypes.memset(key_array, 0, _IDEA_KEY)
        self.encrypt: bool | None = bool(encrypt)

    @classmethod
    def from_words(cls, words: Iterable[int]) -> "IdeaSubKeys":
        """A table made by the host: exactly 52 words, each 0 to 65535."""
        values = list(words)
        if len(values) != _IDEA_SUBKEYS:
            raise ValueError(f"IDEA subkeys: needs {_IDEA_SUBKEYS} words, got {len(values)}")
        if any(not 0 <= v <= 0xFFFF for v in values):
            raise ValueError("IDEA subkeys: every word must be between 0 and 65535")
        table = cls.__new__(cls)
        table._words = (ctypes.c_uint16 * _IDEA_SUBKEYS)(*values)
        table.encrypt = None
        return table

    @property
    def words(self) -> tuple[int, ...]:
        """The 52 subkey words, position 0 first."""
        return tuple(self._words)

    def block(self, block: Buffer) -> bytes:
        """Runs the IDEA transform on one 8-byte block with this table."""
        work = _Working(block, "IDEA block")
        if work.length != _IDEA_BLOCK:
            raise ValueError(f"IDEA block: needs {_IDEA_BLOCK} bytes, got {work.length}")
        _lib.IdeaBlock(work.array, _IDEA_BLOCK - 1, self._words, _IDEA_SUBKEYS - 1)
        return work.result()

    def __del__(self) -> None:
        words = getattr(self, "_words", None)
        if words is not None:
            ctypes.memset(words, 0, ctypes.sizeof(words))

    def __repr__(self) -> str:
        kind = {True: "encryption", False: "decryption", None: "host-made"}[self.encrypt]
        return f"<IdeaSubKeys {kind} table>"


def idea_block(block: Buffer, subkeys: IdeaSubKeys) -> bytes:
    """Runs the IDEA transform on one 8-byte block with a subkey table."""
    return subkeys.block(block)


def encode_idea(block: Buffer, key: Buffer) -> bytes:
    """IDEA-encrypts one 8-byte block under a 16-byte key (library schedule)."""
    return _single_block(_lib.EncodeIdea, block, key, _IDEA_BLOCK, _IDEA_KEY, "IDEA")


def decode_idea(block: Buffer, key: Buffer) -> bytes:
    """IDEA-decrypts one 8-byte block under a 16-byte key."""
    return _single_block(_lib.DecodeIdea, block, key, _IDEA_BLOCK, _IDEA_KEY, "IDEA")


def encode_array_idea(data: Buffer, key: Buffer, length: int | None = None) -> bytes:
    """IDEA-ECB-encrypts the whole 8-byte blocks of the first ``length`` bytes."""
    return _array_driver(_lib.EncodeArrayIdea, data, key, length, _IDEA_KEY, "IDEA")


def decode_array_idea(data: Buffer, key: Buffer, length: int | None = None) -> bytes:
    """IDEA-ECB-decrypts the whole 8-byte blocks of the first ``length`` bytes."""
    return _array_driver(_lib.DecodeArrayIdea, data, key, length, _IDEA_KEY, "IDEA")


# --- RC4 ---------------------------------------------------------------------

class RC4State:
    """A 256-byte RC4 permutation, as ``MakeRC4Key`` leaves it.

    Each :meth:`code` call is one ``CodeRC4`` call: the stream indices start
    from zero every time, so a message must be decoded in the same pieces it
    was encoded in.
    """

    __slots__ = ("_state",)

    def __init__(self, key: Buffer) -> None:
        view = _as_bytes_view(key, "RC4 key")
        if not 1 <= len(view) <= _RC4_MAX_KEY:
            raise ValueError(f"RC4 key: needs 1 to {_RC4_MAX_KEY} bytes, got {len(view)}")
        key_array = (ctypes.c_uint8 * len(view)).from_buffer_copy(view)
        self._state = (ctypes.c_uint8 * _RC4_STATE)()
        _lib.MakeRC4Key(self._state, _RC4_STATE - 1, key_array, len(view) - 1, len(view))
        ctypes.memset(key_array, 0, len(view))

    @classmethod
    def from_bytes(cls, state: Buffer) -> "RC4State":
        """Restores a state saved with :attr:`state`."""
        view = _as_bytes_view(state, "RC4 state")
        _check_size(view, _RC4_STATE, "RC4 state")
        restored = cls.__new__(cls)
        restored._state = (ctypes.c_uint8 * _RC4_STATE).from_buffer_copy(view)
        return restored

    @property
    def state(self) -> bytes:
        """The 256 permutation bytes (they alone decide what follows)."""
        return bytes(self._state)

    def copy(self) -> "RC4State":
        return RC4State.from_bytes(self.state)

    def code(self, data: Buffer, length: int | None = None) -> bytes:
        """XORs the first ``length`` bytes (default all) with keystream."""
        work = _Working(data, "RC4 data")
        if length is None:
            length = work.length
        if not 0 <= length <= work.length or length > _INT32_MAX:
            raise ValueError(f"RC4 length: must be between 0 and {work.length}, got {length}")
        _lib.CodeRC4(work.array, work.length - 1, length, self._state, _RC4_STATE - 1)
        return work.result()

    def __del__(self) -> None:
        state = getattr(self, "_state", None)
        if state is not None:
            ctypes.memset(state, 0, _RC4_STATE)


def make_rc4_key(key: Buffer) -> RC4State:
    """RC4 key setup: a new :class:`RC4State` from a 1- to 256-byte key."""
    return RC4State(key)


def code_rc4(data: Buffer, state: RC4State, length: int | None = None) -> bytes:
    """One ``CodeRC4`` call on ``state`` (indices restart at zero)."""
    return state.code(data, length)


# --- AES ---------------------------------------------------------------------

def encode_aes(block: Buffer, key: Buffer) -> bytes:
    """AES-128-encrypts one 16-byte block under a 16-byte key."""
    return _single_block(_lib.EncodeAes, block, key, _AES_BLOCK, _AES_KEY, "AES")


def decode_aes(block: Buffer, key: Buffer) -> bytes:
    """AES-128-decrypts one 16-byte block under a 16-byte key."""
    return _single_block(_lib.DecodeAes, block, key, _AES_BLOCK, _AES_KEY, "AES")
