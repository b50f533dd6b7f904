// SPDX-License-Identifier: MIT
// AES-128 with the AES-NI instructions in their legacy (non-VEX) encoding:
// the code of aes_x86ni_core.hpp, built with -maes, for every x86 CPU with
// AES-NI.
#include "aes/aes_x86ni_core.hpp"

namespace kalvex::aes::x86ni {

void Encrypt(Block block, Key key) { EncryptBlock(block, key); }
void Decrypt(Block block, Key key) { DecryptBlock(block, key); }

KALVEX_AES_ARRAY_FUNCTIONS(CodeBlocksWithAesNi)

}  // namespace kalvex::aes::x86ni
