// The command blocks disc analysis and reading send, built on the engine's command table.
#pragma once
#include <cstdint>

#include "commands/builders.h"

namespace qo::cmd {

Command readToc(uint8_t format, bool msf, uint8_t trackOrSession, uint16_t allocation);
// The older form some drives want: the format in the control byte instead of byte 2.
Command readTocVendorForm(uint8_t format, bool msf, uint8_t trackOrSession, uint16_t allocation);
Command readDiscInformation(uint16_t allocation);
Command readTrackInformation(uint32_t trackNumber, uint16_t allocation);
Command readSubChannel(uint8_t format, uint8_t track, bool msf, uint16_t allocation);
Command readDvdStructure(uint8_t layer, uint8_t format, uint16_t allocation);
// READ CD of `count` blocks: sector type in byte 1, the selection byte 9 (0x10 user data,
// 0xF8 sync + headers + user data + EDC/ECC) and sub-channel selection in byte 10.
Command readCd(int32_t lba, uint32_t count, uint8_t selection, uint8_t subchannel = 0, uint8_t sectorType = 0);
Command readCdDa(int32_t lba, uint32_t count, uint8_t subcode);
Command read10(int32_t lba, uint16_t count);
Command write10(int32_t lba, uint16_t count);
Command modeSelect10(uint16_t parameterLength);
Command modeSelect6(uint8_t parameterLength);
Command playAudio10(int32_t lba, uint16_t count);

}  // namespace qo::cmd
