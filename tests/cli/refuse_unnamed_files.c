/* SPDX-License-Identifier: MIT */
/* Preloaded into the tool by the tests: open() with O_TMPFILE fails as on a
 * file system without unnamed files (EOPNOTSUPP), so that the tool's named
 * fallback runs on any file system. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

static int refuse(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

#define FORWARD(name)                                         \
    int name(const char *path, int flags, ...) {              \
        static int (*next)(const char *, int, ...);           \
        mode_t mode = 0;                                      \
        if (flags & (O_CREAT | O_TMPFILE)) {                  \
            va_list args;                                     \
            va_start(args, flags);                            \
            mode = (mode_t)va_arg(args, int);                 \
            va_end(args);                                     \
        }                                                     \
        if (refuse(flags)) {                                  \
            errno = EOPNOTSUPP;                               \
            return -1;                                        \
        }                                                     \
        if (!next) *(void **)&next = dlsym(RTLD_NEXT, #name); \
        return next(path, flags, mode);                       \
    }

FORWARD(open)
FORWARD(open64)
