# SPDX-License-Identifier: MIT
"""Buffers as the library sees them: an address and a byte count.

Python's buffer protocol is used as a C extension uses it (PyObject_GetBuffer
and PyBuffer_Release through ctypes.pythonapi): any buffer that is
contiguous in memory, C- or Fortran-ordered, gives its address, so that

  - a writable buffer is coded where it is, and the caller's object itself
    is the result: no copy at all;
  - a read-only buffer is copied once, straight into a new ``bytes`` object
    that nothing else has seen yet, which is coded and becomes the result;
  - a key is copied into a private array that is wiped after the call.

An export is held for as long as the library works on the memory, so the
object can be neither resized nor closed under it (a bytearray's resize, an
mmap's close raise BufferError meanwhile), and is released right after.
"""

from __future__ import annotations

import ctypes

__all__ = ["Exported", "Data", "Key"]


class _PyBuffer(ctypes.Structure):
    """Py_buffer, as the C API declares it."""

    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.c_void_p),
        ("strides", ctypes.c_void_p),
        ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


def _api(name: str, restype, *argtypes):
    """A function of the C API with its own prototype (not the shared
    ctypes.pythonapi attribute, whose types other code may have set)."""
    return ctypes.PYFUNCTYPE(restype, *argtypes)((name, ctypes.pythonapi))


_buffer_p = ctypes.POINTER(_PyBuffer)
_get_buffer = _api("PyObject_GetBuffer", ctypes.c_int, ctypes.py_object, _buffer_p, ctypes.c_int)
_release_buffer = _api("PyBuffer_Release", None, _buffer_p)
_is_contiguous = _api("PyBuffer_IsContiguous", ctypes.c_int, _buffer_p, ctypes.c_char)
_new_bytes = _api("PyBytes_FromStringAndSize", ctypes.py_object, ctypes.c_void_p, ctypes.c_ssize_t)
_bytes_address = _api("PyBytes_AsString", ctypes.c_void_p, ctypes.py_object)

# PyBUF_RECORDS_RO: strides and format, any layout, writable or not. The
# layout is checked here, so that every exporter gets the same message.
_PYBUF_RECORDS_RO = 0x0010 | 0x0008 | 0x0004

_u8p = ctypes.POINTER(ctypes.c_uint8)
# What an empty buffer's address is taken to be: never written, never read.
_EMPTY = (ctypes.c_uint8 * 1)()


class Exported:
    """One export of a contiguous buffer, held until :meth:`release`."""

    def __init__(self, value: object, what: str) -> None:
        if isinstance(value, str):
            raise TypeError(f"{what}: expected a bytes-like object, got str (encode the text first)")
        self._view = _PyBuffer()
        try:
            _get_buffer(value, ctypes.byref(self._view), _PYBUF_RECORDS_RO)
        except TypeError:
            raise TypeError(f"{what}: expected a bytes-like object (bytes, bytearray, memoryview, "
                            f"array, numpy array, mmap), got {type(value).__name__}") from None
        except BufferError:  # an exporter that can give its memory only indirectly
            raise ValueError(f"{what}: the buffer must be contiguous") from None
        self._held = True
        if not _is_contiguous(ctypes.byref(self._view), b"A"):
            self.release()
            raise ValueError(f"{what}: the buffer must be contiguous")
        self.size = self._view.len
        self.address = self._view.buf if self.size else ctypes.addressof(_EMPTY)
        self.readonly = bool(self._view.readonly)
        self.format = (self._view.format or b"B").decode("ascii", "replace")
        self.itemsize = self._view.itemsize

    def is_bytes(self) -> bool:
        """Whether the items are bytes ('B', 'b' or 'c'), not wider values."""
        return self.itemsize == 1 and self.format.lstrip("@=<>!") in ("B", "b", "c")

    def release(self) -> None:
        if self._held:
            self._held = False
            _release_buffer(ctypes.byref(self._view))

    def __del__(self) -> None:
        if getattr(self, "_held", False):
            self.release()


class Data:
    """The bytes a call codes in place, used as ``with Data(value, what) as
    data:``; afterwards :attr:`result` is what the call returns: the
    caller's own object when it is writable, else the coded copy."""

    def __init__(self, value: object, what: str) -> None:
        self._export = Exported(value, what)
        self.size = self._export.size
        if not self._export.readonly:
            self.address = self._export.address
            self.result: object = value
            return
        try:
            if self.size == 0:
                self.address = ctypes.addressof(_EMPTY)
                self.result = b""
            else:
                # A bytes object made with no contents is new and unshared
                # (for any size from 1), so it may be written before it is
                # handed out: the one copy of read-only input.
                fresh = _new_bytes(None, self.size)
                self.address = _bytes_address(fresh)
                ctypes.memmove(self.address, self._export.address, self.size)
                self.result = fresh
        finally:
            self._export.release()

    def at(self, offset: int = 0):
        """A pointer to byte `offset` of the data."""
        return ctypes.cast(self.address + offset, _u8p)

    def __enter__(self) -> "Data":
        return self

    def __exit__(self, *_: object) -> None:
        self._export.release()


class Key:
    """A private copy of a key, wiped when the ``with`` block ends. A key is
    bytes: a buffer of wider items (a float64 array, say) is refused."""

    def __init__(self, key: object, what: str, needed: int | None = None,
                 allowed: range | None = None) -> None:
        export = Exported(key, what)
        try:
            if not export.is_bytes():
                raise TypeError(f"{what}: a key is bytes, got a buffer of {export.format!r} items "
                                f"of {export.itemsize} bytes")
            if needed is not None and export.size != needed:
                raise ValueError(f"{what}: needs {needed} bytes, got {export.size}")
            if allowed is not None and export.size not in allowed:
                raise ValueError(f"{what}: needs {allowed.start} to {allowed.stop - 1} bytes, "
                                 f"got {export.size}")
            self.size = export.size
            self.array = (ctypes.c_uint8 * max(self.size, 1))()
            ctypes.memmove(self.array, export.address, self.size)
        finally:
            export.release()

    def __enter__(self) -> "Key":
        return self

    def __exit__(self, *_: object) -> None:
        ctypes.memset(self.array, 0, ctypes.sizeof(self.array))
