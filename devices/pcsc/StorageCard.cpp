#include "devices/pcsc/StorageCard.h"

#include "devices/iccrf/iccrf_ext.h"

#include <algorithm>

namespace pcsc {
namespace {

constexpr uint8_t kCla = 0xFF;
constexpr uint8_t kKeyTypeA = 0x60, kKeyTypeB = 0x61;
constexpr uint8_t kAtrPrefix[] = { 0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06 };
constexpr uint16_t kCardMifare4K = 0x0002, kCardMifareMini = 0x0026;

} // namespace

Apdu GetUid()
{
    return { kCla, 0xCA, 0x00, 0x00, 0x00 };
}

uint8_t KeyNumber(KeyForm form, bool keyB)
{
    switch (form) {
    case KeyForm::Slot00:
        return 0x00;
    case KeyForm::Slot20:
        return 0x20;
    case KeyForm::KeyType:
        return keyB ? kKeyTypeB : kKeyTypeA;
    }
    return 0x00;
}

Apdu LoadKey(KeyForm form, bool keyB, std::span<const uint8_t, 6> key)
{
    Apdu apdu { kCla, 0x82, 0x00, KeyNumber(form, keyB), 0x06 };
    // Room for all of it at once: GCC 12 takes the growing insert's move of
    // the first bytes for a write past their end (a false -Warray-bounds,
    // GCC bug 107852); an insert that does not grow the vector has no move.
    apdu.reserve(apdu.size() + key.size());
    apdu.insert(apdu.end(), key.begin(), key.end());
    return apdu;
}

Apdu Authenticate(KeyForm form, bool keyB, uint8_t block)
{
    // Data: version 01, block MSB and LSB, key type, key number.
    return { kCla, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, block, keyB ? kKeyTypeB : kKeyTypeA, KeyNumber(form, keyB) };
}

Apdu ReadBinary(uint8_t block)
{
    return { kCla, 0xB0, 0x00, block, 0x10 };
}

Apdu UpdateBinary(uint8_t block, std::span<const uint8_t, 16> data)
{
    Apdu apdu { kCla, 0xD6, 0x00, block, 0x10 };
    // Room for all of it at once: GCC 12 takes the growing insert's move of
    // the header for a write past their end (a false -Warray-bounds,
    // GCC bug 107852); an insert that does not grow the vector has no move.
    apdu.reserve(apdu.size() + data.size());
    apdu.insert(apdu.end(), data.begin(), data.end());
    return apdu;
}

uint16_t StatusWord(std::span<const uint8_t> answer)
{
    if (answer.size() < 2)
        return 0;
    return static_cast<uint16_t>(answer[answer.size() - 2] << 8 | answer[answer.size() - 1]);
}

int32_t CardResult(uint16_t sw)
{
    switch (sw) {
    case kSwOk:
        return ICCRF_OK;
    case kSwAuthFailed:
        return ICCRF_EAUTH;
    default:
        return ICCRF_ECARD;
    }
}

std::vector<uint8_t> StorageCardAtr(uint8_t standard, uint16_t cardName)
{
    std::vector<uint8_t> atr(std::begin(kAtrPrefix), std::end(kAtrPrefix));
    // Room for all of it at once: GCC 12 takes the growing insert's move of
    // the prefix for a write past their end (a false -Warray-bounds,
    // GCC bug 107852); an insert that does not grow the vector has no move.
    atr.reserve(atr.size() + 8);
    atr.insert(
        atr.end(), { standard, static_cast<uint8_t>(cardName >> 8), static_cast<uint8_t>(cardName), 0, 0, 0, 0 });
    // TCK: the XOR of every byte after TS.
    uint8_t check = 0;
    for (size_t i = 1; i < atr.size(); ++i)
        check ^= atr[i];
    atr.push_back(check);
    return atr;
}

bool IsMifareClassicAtr(std::span<const uint8_t> atr)
{
    if (atr.size() != std::size(kAtrPrefix) + 8
        || !std::equal(std::begin(kAtrPrefix), std::end(kAtrPrefix), atr.begin()))
        return false;
    const uint16_t name = static_cast<uint16_t>(atr[13] << 8 | atr[14]);
    return atr[12] == kStandardIso14443A3
        && (name == kCardMifare1K || name == kCardMifare4K || name == kCardMifareMini);
}

} // namespace pcsc
