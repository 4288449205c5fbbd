#include "devices/cardsim/MifareClassic.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace cardsim {
namespace {

constexpr uint8_t kA = 1, kB = 2, kAB = kA | kB, kNever = 0;

// Data blocks by C1C2C3: who may read, who may write. Value-block
// operations are not offered by this model.
constexpr uint8_t kDataRead[8] = { kAB, kAB, kAB, kB, kAB, kB, kAB, kNever };
constexpr uint8_t kDataWrite[8] = { kAB, kNever, kNever, kB, kB, kNever, kB, kNever };

// Sector trailer by C1C2C3: key A is never readable.
struct TrailerRights
{
    uint8_t KeyAWrite, AccessRead, AccessWrite, KeyBRead, KeyBWrite;
};
constexpr TrailerRights kTrailer[8] = {
    { kA, kA, kNever, kA, kA }, // 000
    { kA, kA, kA, kA, kA }, // 001 transport configuration
    { kNever, kA, kNever, kA, kNever }, // 010
    { kB, kAB, kB, kNever, kB }, // 011
    { kB, kAB, kNever, kNever, kB }, // 100
    { kNever, kAB, kB, kNever, kNever }, // 101
    { kNever, kAB, kNever, kNever, kNever }, // 110
    { kNever, kAB, kNever, kNever, kNever }, // 111
};

// Key B is readable in these trailer conditions; it then serves as data and
// a session authenticated with it is refused every access.
bool KeyBReadable(uint8_t trailerCondition)
{
    return kTrailer[trailerCondition].KeyBRead != kNever;
}

constexpr uint8_t kTransportAccess[4] = { 0xFF, 0x07, 0x80, 0x69 };

bool Bit(uint8_t byte, int n)
{
    return (byte >> n) & 1;
}

} // namespace

std::optional<AccessBits> DecodeAccess(std::span<const uint8_t, 3> bytes)
{
    // byte 6: ~C2 (high nibble) ~C1 (low); byte 7: C1 (high) ~C3 (low);
    // byte 8: C3 (high) C2 (low); bit n of each nibble is block n.
    const uint8_t c1 = bytes[1] >> 4, c2 = bytes[2] & 0x0F, c3 = bytes[2] >> 4;
    if ((static_cast<uint8_t>(~bytes[0]) & 0x0F) != c1 || (static_cast<uint8_t>(~bytes[0]) >> 4) != c2
        || (static_cast<uint8_t>(~bytes[1]) & 0x0F) != c3)
        return std::nullopt;
    AccessBits bits;
    for (int b = 0; b < 4; ++b)
        bits.Conditions[b] = static_cast<uint8_t>(Bit(c1, b) << 2 | Bit(c2, b) << 1 | Bit(c3, b));
    return bits;
}

std::array<uint8_t, 3> EncodeAccess(const AccessBits &bits)
{
    uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int b = 0; b < 4; ++b) {
        c1 |= static_cast<uint8_t>(((bits.Conditions[b] >> 2) & 1) << b);
        c2 |= static_cast<uint8_t>(((bits.Conditions[b] >> 1) & 1) << b);
        c3 |= static_cast<uint8_t>((bits.Conditions[b] & 1) << b);
    }
    return { static_cast<uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)), static_cast<uint8_t>(c1 << 4 | (~c3 & 0x0F)),
        static_cast<uint8_t>(c3 << 4 | c2) };
}

MifareClassic1K MifareClassic1K::Blank(const Uid &uid)
{
    MifareClassic1K card;
    uint8_t *block0 = card.BlockAt(0);
    std::copy(uid.begin(), uid.end(), block0);
    block0[4] = static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]); // BCC
    block0[5] = 0x08; // SAK: MIFARE Classic 1K
    block0[6] = 0x04; // ATQA
    block0[7] = 0x00;
    for (int sector = 0; sector < 16; ++sector) {
        uint8_t *trailer = card.BlockAt(sector * 4 + 3);
        std::fill(trailer, trailer + 6, 0xFF);
        std::copy(std::begin(kTransportAccess), std::end(kTransportAccess), trailer + 6);
        std::fill(trailer + 10, trailer + 16, 0xFF);
    }
    return card;
}

MifareClassic1K MifareClassic1K::BlankWithFreshUid()
{
    std::random_device source;
    Uid uid;
    for (auto &b : uid)
        b = static_cast<uint8_t>(source());
    // 0x88 as the first byte announces a cascade; a single-size UID avoids it.
    if (uid[0] == 0x88)
        uid[0] = 0x08;
    return Blank(uid);
}

std::optional<MifareClassic1K> MifareClassic1K::FromDump(std::span<const uint8_t> dump)
{
    if (dump.size() != kDumpSize)
        return std::nullopt;
    if ((dump[0] ^ dump[1] ^ dump[2] ^ dump[3]) != dump[4])
        return std::nullopt;
    MifareClassic1K card;
    std::copy(dump.begin(), dump.end(), card.m_memory.begin());
    return card;
}

std::optional<MifareClassic1K> MifareClassic1K::Load(const std::string &path, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto card = FromDump(bytes);
    if (!card)
        error = path + " is not a 1,024-byte card dump with a valid BCC";
    return card;
}

bool MifareClassic1K::Save(const std::string &path, std::string &error) const
{
    const std::string temp = path + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(m_memory.data()), static_cast<std::streamsize>(m_memory.size()));
        file.flush();
        if (!file) {
            error = "cannot write " + temp;
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path;
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

Uid MifareClassic1K::GetUid() const
{
    Uid uid;
    std::copy(m_memory.begin(), m_memory.begin() + 4, uid.begin());
    return uid;
}

void MifareClassic1K::Select()
{
    m_state = State::Active;
    m_sector = -1;
}

void MifareClassic1K::Halt()
{
    m_state = State::Halted;
    m_sector = -1;
}

Result MifareClassic1K::Refuse()
{
    // After a NAK the card leaves its session and waits for a new select.
    m_state = State::Idle;
    m_sector = -1;
    return Result::Refused;
}

Result MifareClassic1K::Authenticate(KeyType type, int block, const Key &key, const Uid &uid)
{
    if (m_state != State::Active && m_state != State::Authenticated)
        return Result::NoAnswer;
    if (block < 0 || block >= kBlocks)
        return Refuse();
    const int sector = block / 4;
    const uint8_t *trailer = BlockAt(sector * 4 + 3);
    const uint8_t *stored = type == KeyType::A ? trailer : trailer + 10;
    if (uid != GetUid() || !std::equal(key.begin(), key.end(), stored)) {
        m_state = State::Idle;
        m_sector = -1;
        return Result::AuthFailed;
    }
    m_state = State::Authenticated;
    m_sector = sector;
    m_keyType = type;
    m_access = DecodeAccess(std::span<const uint8_t, 3>(trailer + 6, 3));
    return Result::Ok;
}

bool MifareClassic1K::Allowed(uint8_t mask) const
{
    // Broken access bits block the sector for good.
    if (!m_access)
        return false;
    if (m_keyType == KeyType::B && KeyBReadable(m_access->Conditions[3]))
        return false;
    return (mask & (m_keyType == KeyType::A ? kA : kB)) != 0;
}

Result MifareClassic1K::Read(int block, Block &out)
{
    if (m_state != State::Authenticated)
        return m_state == State::Active ? Refuse() : Result::NoAnswer;
    if (block < 0 || block >= kBlocks || block / 4 != m_sector || !m_access)
        return Refuse();
    const uint8_t *data = BlockAt(block);
    if (block % 4 != 3) {
        if (!Allowed(kDataRead[m_access->Conditions[block % 4]]))
            return Refuse();
        std::copy(data, data + 16, out.begin());
        return Result::Ok;
    }
    const TrailerRights &rights = kTrailer[m_access->Conditions[3]];
    if (!Allowed(rights.AccessRead))
        return Refuse();
    out.fill(0); // key A never reads back, nor key B where it is secret
    std::copy(data + 6, data + 10, out.begin() + 6);
    if (Allowed(rights.KeyBRead))
        std::copy(data + 10, data + 16, out.begin() + 10);
    return Result::Ok;
}

Result MifareClassic1K::Write(int block, const Block &in)
{
    if (m_state != State::Authenticated)
        return m_state == State::Active ? Refuse() : Result::NoAnswer;
    if (block <= 0 || block >= kBlocks || block / 4 != m_sector)
        return Refuse(); // block 0, the manufacturer block, is read-only
    if (!m_access)
        return Refuse();
    uint8_t *data = BlockAt(block);
    if (block % 4 != 3) {
        if (!Allowed(kDataWrite[m_access->Conditions[block % 4]]))
            return Refuse();
        std::copy(in.begin(), in.end(), data);
        return Result::Ok;
    }
    // Each part of a trailer changes only where its condition allows it;
    // the other parts keep their bytes.
    const TrailerRights &rights = kTrailer[m_access->Conditions[3]];
    const bool keyA = Allowed(rights.KeyAWrite), access = Allowed(rights.AccessWrite), keyB = Allowed(rights.KeyBWrite);
    if (!keyA && !access && !keyB)
        return Refuse();
    if (keyA)
        std::copy(in.begin(), in.begin() + 6, data);
    if (access)
        std::copy(in.begin() + 6, in.begin() + 10, data + 6);
    if (keyB)
        std::copy(in.begin() + 10, in.end(), data + 10);
    return Result::Ok;
}

} // namespace cardsim
