#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the dynamic symbol table of the shared library: exactly the fourteen
# exports are defined, nothing is imported but the feature word's one call, and
# the SONAME is libkalvex.so.1.
set -euo pipefail
lib="$1"
expected="CodeRC4 DecodeAes DecodeArrayDES DecodeArrayIdea DecodeDES DecodeIdea EncodeAes
EncodeArrayDES EncodeArrayIdea EncodeDES EncodeIdea IdeaBlock MakeIdeaKey MakeRC4Key"
actual="$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort | tr '\n' ' ')"
want="$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')"
if [[ "$actual" != "$want" ]]; then
    echo "exported symbols differ"
    echo " expected: $want"
    echo " actual:   $actual"
    exit 1
fi
soname="$(readelf -d "$lib" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')"
if [[ "$soname" != "libkalvex.so.1" ]]; then
    echo "SONAME is '$soname', expected libkalvex.so.1"
    exit 1
fi
# No other import: a C library's copy routines would leave key bytes in
# registers the exports do not clear. The one platform call is made once,
# when the CPU-feature word is first computed: getenv for the feature mask
# (and getauxval where the features come from the kernel). Neither sees a
# secret. (A sanitizer build imports its runtime's entry points; it is not
# checked.)
imports="$(nm -D --undefined-only "$lib" |
    awk '$1 != "w" && $2 !~ /^(getenv|getauxval)@/ {print $2}' | tr '\n' ' ')"
if readelf -d "$lib" | grep -Eq 'NEEDED.*(clang_rt|libasan|libtsan|libubsan)'; then
    imports=""
fi
if [[ -n "$imports" ]]; then
    echo "the library imports: $imports"
    exit 1
fi
echo "14 exports, no imports but the feature word's, SONAME $soname"
