// SPDX-License-Identifier: MIT
// rc4_model.cpp - RC4 key scheduling and keystream, the stream indices
// starting from zero on every CodeRC4 call.
#include <cstdint>

#include "model.hpp"
#include "model_arguments.hpp"

namespace kalvex::model {

void MakeRC4Key(uint8_t* State, int32_t /*StateHigh*/, const uint8_t* Key, int32_t KeyHigh,
                int32_t KeyLen) {
    // The key bytes the schedule cycles through: min(|KeyLen|, 256) of them.
    // Computed without negating, so INT32_MIN is simply "256 or more".
    std::size_t used = (KeyLen >= 256 || KeyLen <= -256) ? 256
                       : KeyLen < 0                      ? static_cast<std::size_t>(-KeyLen)
                                                         : static_cast<std::size_t>(KeyLen);
    uint8_t key[256] = {};
    detail::CopyValueArray(key, used, Key, KeyHigh);

    uint8_t expanded[256];
    for (int i = 0; i < 256; ++i) {
        State[i] = static_cast<uint8_t>(i);
        // i rem KeyLen of signed division lies in 0 .. |KeyLen| - 1; KeyLen 0
        // leaves the expanded key all zero.
        expanded[i] = KeyLen == 0 ? uint8_t{0} : key[i % KeyLen];
    }
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + State[i] + expanded[i]) % 256;
        uint8_t t = State[i];
        State[i] = State[j];
        State[j] = t;
    }
}

void CodeRC4(uint8_t* Data, int32_t /*DataHigh*/, int32_t Len, uint8_t* State,
             int32_t /*StateHigh*/) {
    if (Len <= 0) return;
    int i = 0;
    int j = 0;
    for (int32_t n = 0; n < Len; ++n) {
        i = (i + 1) % 256;
        j = (j + State[i]) % 256;
        uint8_t t = State[i];
        State[i] = State[j];
        State[j] = t;
        Data[n] = static_cast<uint8_t>(Data[n] ^ State[(State[i] + State[j]) % 256]);
    }
}

}  // namespace kalvex::model
