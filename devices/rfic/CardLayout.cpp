/*
 * Turns the customer's PIN and the fields of a management record into the raw keys and blocks a
 * card stores, and record blocks back into fields. It is computation only and talks to no reader.
 * EncodeRecord and DecodeRecord must agree byte for byte, and both take the check from
 * RecordCheckByte, so a changed layout makes issued cards unreadable. Block numbers are computed
 * without a range check; callers ask IsCardSector first.
 */
#include "devices/rfic/CardLayout.h"

#include <algorithm>

namespace rfic {

std::array<uint8_t, 3> PackedDigits(const SectorPin &pin)
{
    std::array<uint8_t, 3> packed {};
    // Digits 1 2 3 4 5 6 become 12 34 56. The masks keep a value above 15 out of its neighbour's
    // half.
    for (int i = 0; i < 3; ++i)
        packed[i] = static_cast<uint8_t>(((pin.Digits[2 * i] & 0x0F) << 4) | (pin.Digits[2 * i + 1] & 0x0F));
    return packed;
}

MifareKey CustomerKey(const SectorPin &pin)
{
    MifareKey key {};
    const std::array<uint8_t, 3> digits = PackedDigits(pin);
    std::copy(digits.begin(), digits.end(), key.begin());
    key[3] = pin.Byte1;
    key[4] = pin.Byte2;
    // For 12 34 56 0A 0B the sixth byte is 71.
    key[5] = static_cast<uint8_t>(key[0] ^ key[1] ^ key[2] ^ key[3] ^ key[4]);
    return key;
}

bool IsCardSector(int32_t sector)
{
    return sector >= 0 && sector < SectorCount;
}

int RecordBlock(int32_t sector)
{
    // Sector 5 keeps its record in block 20 and its trailer in block 23.
    return sector == 0 ? 1 : 4 * sector;
}

int TrailerBlock(int32_t sector)
{
    return 4 * sector + 3;
}

uint8_t RecordCheckByte(const CardBlock &block, const CardSerial &serial)
{
    uint8_t x = 0;
    // Stops before byte 15, where the result itself is stored, so encoding and decoding compute
    // the same value.
    for (int i = 0; i < 15; ++i)
        x ^= block[i];
    for (uint8_t b : serial)
        x ^= b;
    // Inverted, so that neither a block of zeros nor one of FF passes on a
    // card whose serial bytes XOR to zero or FF.
    return static_cast<uint8_t>(~x);
}

CardBlock EncodeRecord(const ManagementRecord &record, const CardSerial &serial)
{
    CardBlock block {};
    block[0] = record.Kind;
    block[1] = record.UnitCode[0];
    block[2] = record.UnitCode[1];
    block[3] = record.UnitCode[2];
    block[4] = static_cast<uint8_t>(record.CardNumber >> 16);
    block[5] = static_cast<uint8_t>(record.CardNumber >> 8);
    block[6] = static_cast<uint8_t>(record.CardNumber);
    block[7] = record.Version;
    block[8] = record.SubCode;
    block[9] = record.FuncAttr;
    for (int i = 0; i < 4; ++i)
        block[10 + i] = record.IdentityCode[i];
    block[14] = 0;
    block[15] = RecordCheckByte(block, serial);
    return block;
}

DecodedRecord DecodeRecord(const CardBlock &block, const CardSerial &serial)
{
    DecodedRecord decoded;
    ManagementRecord &r = decoded.Record;
    r.Kind = block[0];
    r.UnitCode = { block[1], block[2], block[3] };
    r.CardNumber = (uint32_t { block[4] } << 16) | (uint32_t { block[5] } << 8) | block[6];
    r.Version = block[7];
    r.SubCode = block[8];
    r.FuncAttr = block[9];
    r.IdentityCode = { block[10], block[11], block[12], block[13] };
    // The fields are filled in even when the check fails, so callers must look at CheckOk first.
    decoded.CheckOk = block[14] == 0 && block[15] == RecordCheckByte(block, serial);
    return decoded;
}

CardBlock SecuredTrailer(const MifareKey &keyA)
{
    CardBlock trailer {};
    for (int i = 0; i < 6; ++i)
        trailer[i] = keyA[i];
    for (int i = 0; i < 4; ++i)
        trailer[6 + i] = TrailerAccessBytes[i];
    return trailer;
}

bool AccessBitsValid(const CardBlock &trailer)
{
    // Byte 6: ~C2 high, ~C1 low; byte 7: C1 high, ~C3 low; byte 8: C3 high, C2 low.
    const uint8_t b6 = trailer[6], b7 = trailer[7], b8 = trailer[8];
    // For FF 07 80 this gives C1 = 0, C2 = 0, C3 = 8 and the inverted halves F, F, 7; each pair
    // XORs to F.
    const uint8_t c1 = b7 >> 4, c2 = b8 & 0x0F, c3 = b8 >> 4;
    const uint8_t notC1 = b6 & 0x0F, notC2 = b6 >> 4, notC3 = b7 & 0x0F;
    return (c1 ^ notC1) == 0x0F && (c2 ^ notC2) == 0x0F && (c3 ^ notC3) == 0x0F;
}

} // namespace rfic
