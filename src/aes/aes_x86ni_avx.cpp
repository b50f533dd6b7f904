// SPDX-License-Identifier: MIT
// AES-128 with the AES-NI instructions in VEX encoding: the code of
// aes_x86ni_core.hpp built with -mavx -maes, for the 32-bit build on CPUs
// with AVX2.
//
// Why a second encoding: in 32-bit mode this CPU family keeps treating the
// vector registers' upper halves as live after the VEX-encoded code of the
// other backends (AVX2 and AVX-512 DES and IDEA) has run, vzeroupper
// notwithstanding, until the next kernel entry (about a millisecond). Until
// then a legacy-encoded instruction that writes an XMM register without
// reading it (a register copy, PXOR of a register with itself, PSHUFD,
// AESIMC, AESKEYGENASSIST) waits for the register's previous value, so a
// call's key schedule waits for the end of the previous call and calls no
// longer overlap (DecodeAes suffers most, its chain being the longest). The
// VEX forms write the whole register and carry no such dependency. On
// x86-64 the legacy encoding shows no such cost, so this backend is built
// for 32-bit x86 only.
#include "aes/aes_x86ni_core.hpp"

namespace kalvex::aes::x86ni_avx {

void Encrypt(Block block, Key key) { EncryptBlock(block, key); }
void Decrypt(Block block, Key key) { DecryptBlock(block, key); }

KALVEX_AES_ARRAY_FUNCTIONS(CodeBlocksWithAesNi)

}  // namespace kalvex::aes::x86ni_avx
