/* SPDX-License-Identifier: MIT */
/* kalvex_linked_host CASES: a Windows host built the other way a C host is:
 * against include/kalvex.h and linked with the import library of
 * Kalvex.dll, so the loader binds its imports (by the plain names) when the
 * program starts. It replays the recorded cases of the native library
 * through those calls. Exit status 0 when all agree. */
#include "cases.h"

int main(int argc, char **argv) {
    kx_api api = kx_linked_api();
    kx_case *cases, *wants;
    long n, wrong;
    if (argc < 2) {
        printf("usage: %s CASES\n", argv[0]);
        return 2;
    }
    n = kx_load_cases(argv[1], &cases, &wants);
    if (n < 0) return 1;
    wrong = kx_replay(&api, cases, wants, n);
    printf(
        "Kalvex.dll %d-bit through kalvex.h and the import library: %ld of %ld recorded cases "
        "differ\n",
        (int)(8 * sizeof(void *)), wrong, n);
    free(cases);
    free(wants);
    return wrong == 0 ? 0 : 1;
}
