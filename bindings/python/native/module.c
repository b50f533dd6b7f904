/* SPDX-License-Identifier: MIT */
/*
 * kalvex._native: the package's coding functions as a CPython extension
 * module, so that a call on a small block costs little more than the cipher.
 *
 * The single-block functions and the array drivers call the exports of the
 * library the package loaded (kalvex/_library.py hands their addresses to
 * bind()), so KALVEX_LIBRARY keeps choosing the library they run on. The ECB
 * helpers run on the library's internal bulk paths (kalvex_bulk.h, linked
 * in from the static library): one key setup per call, any length.
 *
 * The buffer rules are those of kalvex/_buffers.py, with the same messages:
 * any contiguous buffer; a writable one is coded in place and is the result,
 * a read-only one is copied once into a new bytes object; a key is bytes and
 * is copied to the stack, wiped after the call. A buffer's export is held
 * while the library works on it, so it can be neither resized nor closed
 * meanwhile. Large buffers are coded with the GIL released.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <string.h>

#include "bulk/kalvex_bulk.h"
#include "kalvex.h"

/* From this many bytes on, the coding runs with the GIL released; below it
 * the release would cost more than it gives. */
#define RELEASE_GIL_FROM 4096
#define INT32_MAX_BYTES 2147483647

#define MAX_KEY 256

typedef void(KALVEX_CALL *block_export)(uint8_t *, int32_t, const uint8_t *, int32_t);
typedef void(KALVEX_CALL *array_export)(uint8_t *, int32_t, const uint8_t *, int32_t, int32_t);
typedef void (*bulk_function)(uint8_t *, size_t, const uint8_t *);

/* The exports, in the order bind() takes their addresses. */
enum {
    ENCODE_DES,
    DECODE_DES,
    ENCODE_IDEA,
    DECODE_IDEA,
    ENCODE_AES,
    DECODE_AES,
    ENCODE_ARRAY_DES,
    DECODE_ARRAY_DES,
    ENCODE_ARRAY_IDEA,
    DECODE_ARRAY_IDEA,
    EXPORT_COUNT
};
static void *exports[EXPORT_COUNT];

/* What an empty buffer's address is taken to be: never written, never read. */
static uint8_t empty_buffer[1];

/* --- errors with the messages of _buffers.py ------------------------------ */

static PyObject *type_name(PyObject *value) {
    return PyObject_GetAttrString((PyObject *)Py_TYPE(value), "__name__");
}

static void raise_with_type(PyObject *error, const char *format, const char *what,
                            PyObject *value) {
    PyObject *name = type_name(value);
    if (name) {
        PyErr_Format(error, format, what, name);
        Py_DECREF(name);
    }
}

/* --- buffers ---------------------------------------------------------------- */

/* One export of a contiguous buffer (Exported in _buffers.py). */
static int export_buffer(PyObject *value, const char *what, Py_buffer *view) {
    if (PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError,
                     "%s: expected a bytes-like object, got str (encode the text first)", what);
        return -1;
    }
    if (PyObject_GetBuffer(value, view, PyBUF_RECORDS_RO) != 0) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            raise_with_type(PyExc_TypeError,
                            "%s: expected a bytes-like object (bytes, bytearray, memoryview, "
                            "array, numpy array, mmap), got %U",
                            what, value);
        } else if (PyErr_ExceptionMatches(PyExc_BufferError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_ValueError, "%s: the buffer must be contiguous", what);
        }
        return -1;
    }
    if (!PyBuffer_IsContiguous(view, 'A')) {
        PyBuffer_Release(view);
        PyErr_Format(PyExc_ValueError, "%s: the buffer must be contiguous", what);
        return -1;
    }
    return 0;
}

/* The bytes a call codes in place (Data in _buffers.py). */
typedef struct {
    Py_buffer view;
    int held;
    uint8_t *address;
    Py_ssize_t size;
    PyObject *result; /* a new reference */
} data_buffer;

static int open_data(PyObject *value, const char *what, data_buffer *data) {
    data->held = 0;
    data->result = NULL;
    if (export_buffer(value, what, &data->view) != 0) return -1;
    data->size = data->view.len;
    if (!data->view.readonly) {
        data->held = 1;
        data->address = data->size ? (uint8_t *)data->view.buf : empty_buffer;
        Py_INCREF(value);
        data->result = value;
        return 0;
    }
    /* A bytes object made with no contents is new and unshared (for any size
     * from 1), so it may be written before it is handed out: the one copy of
     * read-only input. */
    if (data->size == 0) {
        data->address = empty_buffer;
        data->result = PyBytes_FromStringAndSize(NULL, 0);
    } else {
        data->result = PyBytes_FromStringAndSize(NULL, data->size);
        if (data->result) {
            data->address = (uint8_t *)PyBytes_AS_STRING(data->result);
            memcpy(data->address, data->view.buf, (size_t)data->size);
        }
    }
    PyBuffer_Release(&data->view);
    return data->result ? 0 : -1;
}

/* Ends the export; returns the result (or NULL after a failure, `ok` 0). */
static PyObject *close_data(data_buffer *data, int ok) {
    if (data->held) {
        data->held = 0;
        PyBuffer_Release(&data->view);
    }
    if (!ok) {
        Py_CLEAR(data->result);
        return NULL;
    }
    return data->result;
}

/* A private copy of a key (Key in _buffers.py); the caller wipes it. */
typedef struct {
    uint8_t bytes[MAX_KEY];
    Py_ssize_t size;
} key_copy;

static int is_byte_format(const char *format) {
    if (format == NULL) return 1;
    while (*format && strchr("@=<>!", *format)) ++format;
    return strcmp(format, "B") == 0 || strcmp(format, "b") == 0 || strcmp(format, "c") == 0;
}

static int copy_key(PyObject *value, const char *what, Py_ssize_t needed, key_copy *key) {
    Py_buffer view;
    if (export_buffer(value, what, &view) != 0) return -1;
    int ok = 0;
    if (view.itemsize != 1 || !is_byte_format(view.format)) {
        PyObject *format =
            PyUnicode_DecodeASCII(view.format ? view.format : "B",
                                  (Py_ssize_t)strlen(view.format ? view.format : "B"), "replace");
        if (format) {
            PyErr_Format(PyExc_TypeError,
                         "%s: a key is bytes, got a buffer of %R items of %zd bytes", what, format,
                         view.itemsize);
            Py_DECREF(format);
        }
    } else if (view.len != needed) {
        PyErr_Format(PyExc_ValueError, "%s: needs %zd bytes, got %zd", what, needed, view.len);
    } else {
        key->size = view.len;
        memcpy(key->bytes, view.buf, (size_t)view.len);
        ok = 1;
    }
    PyBuffer_Release(&view);
    return ok ? 0 : -1;
}

static void wipe_key(key_copy *key) {
    volatile uint8_t *bytes = key->bytes;
    for (size_t n = 0; n < sizeof key->bytes; ++n) bytes[n] = 0;
}

/* The byte count to code: all of the buffer by default (None or absent),
 * else an integer from 0 to the buffer's size (at most 2**31 - 1). */
static int parse_length(PyObject *value, Py_ssize_t available, const char *what,
                        Py_ssize_t *length) {
    Py_ssize_t limit = available < INT32_MAX_BYTES ? available : INT32_MAX_BYTES;
    if (value == NULL || value == Py_None) {
        *length = available;
        return 0;
    }
    if (PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s: expected an integer, got bool", what);
        return -1;
    }
    PyObject *number = PyNumber_Index(value);
    if (number == NULL) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            raise_with_type(PyExc_TypeError, "%s: expected an integer, got %U", what, value);
        }
        return -1;
    }
    int overflow = 0;
    long long n = PyLong_AsLongLongAndOverflow(number, &overflow);
    if (overflow || n < 0 || n > limit) {
        PyErr_Format(PyExc_ValueError, "%s: must be between 0 and %zd, got %S", what, limit,
                     number);
        Py_DECREF(number);
        return -1;
    }
    Py_DECREF(number);
    *length = (Py_ssize_t)n;
    return 0;
}

/* --- argument lists --------------------------------------------------------- */

/* The positional and keyword arguments of a METH_FASTCALL | METH_KEYWORDS
 * call, by the names in `names`: required ones first, `required` of them. */
static int parse_arguments(const char *function, PyObject *const *args, Py_ssize_t nargs,
                           PyObject *kwnames, const char *const *names, int count, int required,
                           PyObject **out) {
    if (nargs > count) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %d arguments (%zd given)", function,
                     count, nargs);
        return -1;
    }
    for (int n = 0; n < count; ++n) out[n] = n < nargs ? args[n] : NULL;
    Py_ssize_t keywords = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject *name = PyTuple_GET_ITEM(kwnames, k);
        int found = -1;
        for (int n = 0; n < count && found < 0; ++n)
            if (PyUnicode_CompareWithASCIIString(name, names[n]) == 0) found = n;
        if (found < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         name);
            return -1;
        }
        if (out[found]) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", function,
                         names[found]);
            return -1;
        }
        out[found] = args[nargs + k];
    }
    for (int n = 0; n < required; ++n) {
        if (!out[n]) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", function,
                         names[n]);
            return -1;
        }
    }
    return 0;
}

static int need_bound(void) {
    if (exports[0] == NULL) {
        PyErr_SetString(PyExc_RuntimeError, "kalvex._native: no library bound");
        return -1;
    }
    return 0;
}

/* --- the three shapes of call ----------------------------------------------- */

typedef struct {
    const char *name;      /* the Python function's name */
    const char *block;     /* "DES block" */
    const char *data;      /* "DES data" */
    const char *key;       /* "DES key" */
    const char *length;    /* "DES length" */
    Py_ssize_t block_size; /* 8 or 16 */
    Py_ssize_t key_size;   /* 8 or 16 */
    int export_index;      /* the export, for the block and array calls */
    bulk_function bulk;    /* the bulk path, for the ECB helpers */
} call_shape;

static const char *const kBlockNames[] = {"block", "key"};
static const char *const kArrayNames[] = {"data", "key", "length"};
static const char *const kEcbNames[] = {"data", "key"};

/* The start of every call: its arguments by the names in `names` (all
 * but an optional last one required when `count` is 3), the exports bound
 * where `exported`, the key copied first (a read-only buffer is copied only
 * once the key is good), then the data opened as `what`. On failure nothing
 * is left held and the key is wiped. */
typedef struct {
    PyObject *arg[3]; /* data, key and the optional length */
    key_copy key;
    data_buffer data;
} open_call_state;

static int open_call(const call_shape *shape, const char *what, int exported,
                     const char *const *names, int count, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames, open_call_state *call) {
    if (parse_arguments(shape->name, args, nargs, kwnames, names, count, 2, call->arg) != 0)
        return -1;
    if (exported && need_bound() != 0) return -1;
    if (copy_key(call->arg[1], shape->key, shape->key_size, &call->key) != 0) return -1;
    if (open_data(call->arg[0], what, &call->data) != 0) {
        wipe_key(&call->key);
        return -1;
    }
    return 0;
}

/* A run of `size` bytes is coded with the GIL released (the buffer's export
 * keeps it in place meanwhile): the thread state to take back, or NULL. */
static PyThreadState *release_for(Py_ssize_t size) {
    return size >= RELEASE_GIL_FROM ? PyEval_SaveThread() : NULL;
}

static void reacquire(PyThreadState *released) {
    if (released) PyEval_RestoreThread(released);
}

/* The end of every call: the key wiped, the data's export ended. */
static PyObject *close_call(open_call_state *call, int ok) {
    wipe_key(&call->key);
    return close_data(&call->data, ok);
}

static PyObject *single_block(const call_shape *shape, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    open_call_state c;
    if (open_call(shape, shape->block, 1, kBlockNames, 2, args, nargs, kwnames, &c)) return NULL;
    int ok = c.data.size == shape->block_size;
    if (!ok)
        PyErr_Format(PyExc_ValueError, "%s: needs %zd bytes, got %zd", shape->block,
                     shape->block_size, c.data.size);
    else
        ((block_export)exports[shape->export_index])(c.data.address,
                                                     (int32_t)(shape->block_size - 1), c.key.bytes,
                                                     (int32_t)(shape->key_size - 1));
    return close_call(&c, ok);
}

static PyObject *array_driver(const call_shape *shape, PyObject *const *args, Py_ssize_t nargs,
                              PyObject *kwnames) {
    open_call_state c;
    if (open_call(shape, shape->data, 1, kArrayNames, 3, args, nargs, kwnames, &c)) return NULL;
    Py_ssize_t length = 0;
    int ok = parse_length(c.arg[2], c.data.size, shape->length, &length) == 0;
    if (ok) {
        array_export function = (array_export)exports[shape->export_index];
        /* The highest index as the export takes it (it is never looked at). */
        Py_ssize_t size = c.data.size < INT32_MAX_BYTES ? c.data.size : INT32_MAX_BYTES;
        PyThreadState *released = release_for(length);
        function(c.data.address, (int32_t)(size - 1), c.key.bytes, (int32_t)(shape->key_size - 1),
                 (int32_t)length);
        reacquire(released);
    }
    return close_call(&c, ok);
}

static PyObject *ecb(const call_shape *shape, PyObject *const *args, Py_ssize_t nargs,
                     PyObject *kwnames) {
    open_call_state c;
    if (open_call(shape, shape->data, 0, kEcbNames, 2, args, nargs, kwnames, &c)) return NULL;
    PyThreadState *released = release_for(c.data.size);
    shape->bulk(c.data.address, (size_t)c.data.size, c.key.bytes);
    reacquire(released);
    return close_call(&c, 1);
}

/* --- the functions ---------------------------------------------------------- */

#define DES_NAMES "DES block", "DES data", "DES key", "DES length", 8, 8
#define IDEA_NAMES "IDEA block", "IDEA data", "IDEA key", "IDEA length", 8, 16
#define AES_NAMES "AES block", "AES data", "AES key", "AES length", 16, 16

#define FUNCTION(python_name, kind, cipher, export_index, bulk)                                \
    static const call_shape python_name##_shape = {#python_name, cipher##_NAMES, export_index, \
                                                   bulk};                                      \
    static PyObject *python_name(PyObject *module, PyObject *const *args, Py_ssize_t nargs,    \
                                 PyObject *kwnames) {                                          \
        (void)module;                                                                          \
        return kind(&python_name##_shape, args, nargs, kwnames);                               \
    }

FUNCTION(encode_des, single_block, DES, ENCODE_DES, NULL)
FUNCTION(decode_des, single_block, DES, DECODE_DES, NULL)
FUNCTION(encode_idea, single_block, IDEA, ENCODE_IDEA, NULL)
FUNCTION(decode_idea, single_block, IDEA, DECODE_IDEA, NULL)
FUNCTION(encode_aes, single_block, AES, ENCODE_AES, NULL)
FUNCTION(decode_aes, single_block, AES, DECODE_AES, NULL)
FUNCTION(encode_array_des, array_driver, DES, ENCODE_ARRAY_DES, NULL)
FUNCTION(decode_array_des, array_driver, DES, DECODE_ARRAY_DES, NULL)
FUNCTION(encode_array_idea, array_driver, IDEA, ENCODE_ARRAY_IDEA, NULL)
FUNCTION(decode_array_idea, array_driver, IDEA, DECODE_ARRAY_IDEA, NULL)
FUNCTION(encode_des_ecb, ecb, DES, 0, kalvex_bulk_des_encrypt)
FUNCTION(decode_des_ecb, ecb, DES, 0, kalvex_bulk_des_decrypt)
FUNCTION(encode_idea_ecb, ecb, IDEA, 0, kalvex_bulk_idea_encrypt)
FUNCTION(decode_idea_ecb, ecb, IDEA, 0, kalvex_bulk_idea_decrypt)
FUNCTION(encode_aes_ecb, ecb, AES, 0, kalvex_bulk_aes_encrypt)
FUNCTION(decode_aes_ecb, ecb, AES, 0, kalvex_bulk_aes_decrypt)

/* bind(addresses): the exports' addresses, in the order of the enum above. */
static PyObject *bind(PyObject *module, PyObject *addresses) {
    (void)module;
    if (!PyTuple_Check(addresses) || PyTuple_GET_SIZE(addresses) != EXPORT_COUNT) {
        PyErr_Format(PyExc_TypeError, "bind: expected a tuple of %d addresses", EXPORT_COUNT);
        return NULL;
    }
    void *found[EXPORT_COUNT];
    for (int n = 0; n < EXPORT_COUNT; ++n) {
        found[n] = PyLong_AsVoidPtr(PyTuple_GET_ITEM(addresses, n));
        if (found[n] == NULL) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "bind: a null address");
            return NULL;
        }
    }
    memcpy(exports, found, sizeof exports);
    Py_RETURN_NONE;
}

#define BLOCK_DOC(name, text) PyDoc_STR(name "(block, key)\n--\n\n" text)
#define ARRAY_DOC(name, text) PyDoc_STR(name "(data, key, length=None)\n--\n\n" text)
#define ECB_DOC(name, text) PyDoc_STR(name "(data, key)\n--\n\n" text)
#define ENTRY(name, doc) \
    { #name, (PyCFunction)(void (*)(void))name, METH_FASTCALL | METH_KEYWORDS, doc }

static PyMethodDef methods[] = {
    ENTRY(encode_des, BLOCK_DOC("encode_des",
                                "DES-encrypts one 8-byte block under an 8-byte key "
                                "(parity bits ignored).")),
    ENTRY(decode_des,
          BLOCK_DOC("decode_des", "DES-decrypts one 8-byte block under an 8-byte key.")),
    ENTRY(encode_idea, BLOCK_DOC("encode_idea",
                                 "IDEA-encrypts one 8-byte block under a 16-byte key "
                                 "(library schedule).")),
    ENTRY(decode_idea,
          BLOCK_DOC("decode_idea", "IDEA-decrypts one 8-byte block under a 16-byte key.")),
    ENTRY(encode_aes,
          BLOCK_DOC("encode_aes", "AES-128-encrypts one 16-byte block under a 16-byte key.")),
    ENTRY(decode_aes,
          BLOCK_DOC("decode_aes", "AES-128-decrypts one 16-byte block under a 16-byte key.")),
    ENTRY(encode_array_des,
          ARRAY_DOC("encode_array_des",
                    "One ``EncodeArrayDES`` call: DES-ECB over the whole 8-byte blocks of the\n"
                    "first ``length`` bytes (default: all of ``data``, at most 2**31 - 1);\n"
                    "trailing bytes are left as they are.")),
    ENTRY(decode_array_des,
          ARRAY_DOC("decode_array_des",
                    "One ``DecodeArrayDES`` call, like :func:`encode_array_des`.")),
    ENTRY(encode_array_idea, ARRAY_DOC("encode_array_idea",
                                       "One ``EncodeArrayIdea`` call over the whole 8-byte blocks "
                                       "of the first\n``length`` bytes.")),
    ENTRY(decode_array_idea, ARRAY_DOC("decode_array_idea",
                                       "One ``DecodeArrayIdea`` call over the whole 8-byte blocks "
                                       "of the first\n``length`` bytes.")),
    ENTRY(encode_des_ecb, ECB_DOC("encode_des_ecb",
                                  "DES-ECB over every whole 8-byte block of a buffer of any size; "
                                  "the\ntrailing size % 8 bytes are left as they are.")),
    ENTRY(decode_des_ecb, ECB_DOC("decode_des_ecb", "The inverse of :func:`encode_des_ecb`.")),
    ENTRY(encode_idea_ecb,
          ECB_DOC("encode_idea_ecb",
                  "IDEA-ECB over every whole 8-byte block of a buffer of any size.")),
    ENTRY(decode_idea_ecb, ECB_DOC("decode_idea_ecb", "The inverse of :func:`encode_idea_ecb`.")),
    ENTRY(encode_aes_ecb, ECB_DOC("encode_aes_ecb",
                                  "AES-128-ECB over every whole 16-byte block of a buffer of any "
                                  "size; the\ntrailing size % 16 bytes are left as they are.")),
    ENTRY(decode_aes_ecb, ECB_DOC("decode_aes_ecb", "The inverse of :func:`encode_aes_ecb`.")),
    {"bind", bind, METH_O,
     PyDoc_STR("bind(addresses)\n--\n\nThe addresses of the exports to call.")},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "kalvex._native",
    PyDoc_STR("The coding functions of the kalvex package, compiled."),
    -1,
    methods,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit__native(void) { return PyModule_Create(&module_definition); }
