// The management card on a MIFARE Classic 1K card: 16 sectors of 4 blocks of
// 16 bytes, the last block of each sector its trailer (key A, access bits,
// general purpose byte, key B). The customer's sector holds one 16-byte
// management record, secured with the customer key. docs/card-layout.md
// describes the layout for people who read cards with other tools.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace rfic {

using MifareKey = std::array<uint8_t, 6>;
using CardBlock = std::array<uint8_t, 16>;
using CardSerial = std::array<uint8_t, 4>;

inline constexpr int SectorCount = 16;
inline constexpr MifareKey TransportKey { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };

// What SetPin hands over: the sector and the contents of the decrypted key
// block, two bytes and six key digits of 4 bits each.
struct SectorPin
{
    int32_t Sector = 0;
    uint8_t Byte1 = 0;
    uint8_t Byte2 = 0;
    std::array<uint8_t, 6> Digits {}; // 0 to 15 each
};

// The six digits packed two by two, high half first: the first three bytes
// of the key block and of the customer key.
std::array<uint8_t, 3> PackedDigits(const SectorPin &pin);

// The sector's 6-byte key: the six digits packed two by two (high half
// first, as they stood in the key block), the two bytes, and a sixth byte
// that is the XOR of the first five.
MifareKey CustomerKey(const SectorPin &pin);

// Block numbers of a sector, absolute 0..63. Sector 0 keeps the card's
// manufacturer data in block 0, so its record goes into block 1.
bool IsCardSector(int32_t sector);
int RecordBlock(int32_t sector);
int TrailerBlock(int32_t sector);

// The fields of a management record, as the program passes them.
struct ManagementRecord
{
    uint8_t Kind = 0; // 1: management card
    std::array<uint8_t, 3> UnitCode {}; // two unit-code bytes, then the branch byte (0)
    uint32_t CardNumber = 0; // 24 bits
    uint8_t Version = 0;
    uint8_t SubCode = 0;
    uint8_t FuncAttr = 0;
    std::array<uint8_t, 4> IdentityCode {};
    friend bool operator==(const ManagementRecord &, const ManagementRecord &) = default;
};

// The record block; its check byte binds it to the card's serial number, so
// a record copied onto another card fails the check.
CardBlock EncodeRecord(const ManagementRecord &record, const CardSerial &serial);
uint8_t RecordCheckByte(const CardBlock &block, const CardSerial &serial);

struct DecodedRecord
{
    ManagementRecord Record;
    bool CheckOk = false;
};
DecodedRecord DecodeRecord(const CardBlock &block, const CardSerial &serial);

// Access bits FF 07 80: the data blocks are read and written with key A; key
// A writes the trailer and reads its access bits, never itself. Key B is
// readable under these bits and so can never serve as a key: it is written as
// zeros. The general purpose byte keeps its factory value 69.
inline constexpr std::array<uint8_t, 4> TrailerAccessBytes { 0xFF, 0x07, 0x80, 0x69 };
CardBlock SecuredTrailer(const MifareKey &keyA);

// True when the access bits of a trailer are consistent (each bit stored
// once plainly and once inverted); a card blocks a sector whose trailer is
// not, for good.
bool AccessBitsValid(const CardBlock &trailer);

} // namespace rfic
