// The portable reference behind the DES backend interface: the schedule
// built once per call into a table that is wiped before return.
#include "common/wipe.hpp"
#include "des/des.hpp"
#include "des/des_backend.hpp"

namespace kalvex::des {
namespace {

template <bool kEncrypt>
void PortableBlocks(std::uint8_t* data, std::size_t blocks, DesKey key) {
    DesKeySchedule schedule;
    common::WipeOnExit wipe_schedule(schedule);
    MakeDesKeySchedule(key, schedule);
    if constexpr (kEncrypt) {
        EncryptDesBlocks(data, blocks, schedule);
    } else {
        DecryptDesBlocks(data, blocks, schedule);
    }
}

}  // namespace

void EncryptDesBlockPortable(DesBlock block, DesKey key) {
    PortableBlocks<true>(block.data(), 1, key);
}
void DecryptDesBlockPortable(DesBlock block, DesKey key) {
    PortableBlocks<false>(block.data(), 1, key);
}
void EncryptDesBlocksPortable(std::uint8_t* data, std::size_t blocks, DesKey key) {
    PortableBlocks<true>(data, blocks, key);
}
void DecryptDesBlocksPortable(std::uint8_t* data, std::size_t blocks, DesKey key) {
    PortableBlocks<false>(data, blocks, key);
}

}  // namespace kalvex::des
