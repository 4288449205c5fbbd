// A MIFARE Classic 1K card as the reader emulator holds it: 16 sectors of 4
// blocks of 16 bytes, the manufacturer block with UID and BCC, per-sector
// keys and access conditions in each sector trailer, and the card's session
// (selected, authenticated to one sector, halted). Its memory is stored as
// the usual 1,024-byte .mfd dump, keys included.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cardsim {

using Block = std::array<uint8_t, 16>;
using Key = std::array<uint8_t, 6>;
using Uid = std::array<uint8_t, 4>;

constexpr int kBlocks = 64;
constexpr size_t kDumpSize = kBlocks * 16;

enum class KeyType { A, B };

enum class Result {
    Ok,
    NoAnswer, // the card is not in a state to answer (not selected, halted, after a refusal)
    AuthFailed, // wrong key or UID; the card drops back to idle
    Refused, // access conditions forbid it, or another sector is authenticated (the card NAKs)
};

// Access condition bits C1 C2 C3 of one block, as a number 0..7 (C1 highest).
struct AccessBits
{
    std::array<uint8_t, 4> Conditions {}; // for blocks 0..3 of the sector (3 = trailer)
};

// Decodes bytes 6..8 of a trailer; nothing when the inverted copies disagree.
std::optional<AccessBits> DecodeAccess(std::span<const uint8_t, 3> bytes);
std::array<uint8_t, 3> EncodeAccess(const AccessBits &bits);

class MifareClassic1K
{
public:
    // A factory-fresh card: the given UID, transport keys FFFFFFFFFFFF and
    // access bits FF 07 80 69 in every trailer, data blocks zero.
    static MifareClassic1K Blank(const Uid &uid);
    // A blank card with a random UID.
    static MifareClassic1K BlankWithFreshUid();
    // A card from a dump; nothing when it is not 1,024 bytes or its BCC is wrong.
    static std::optional<MifareClassic1K> FromDump(std::span<const uint8_t> dump);
    static std::optional<MifareClassic1K> Load(const std::string &path, std::string &error);
    // Writes the dump to path through a temporary file and a rename.
    bool Save(const std::string &path, std::string &error) const;

    const std::array<uint8_t, kDumpSize> &Memory() const { return m_memory; }
    Uid GetUid() const;

    // The card's answers to the reader: select (wakes it from idle or halt),
    // halt, and the commands of an authenticated session.
    void Select();
    void Halt();
    Result Authenticate(KeyType type, int block, const Key &key, const Uid &uid);
    Result Read(int block, Block &out);
    Result Write(int block, const Block &in);

private:
    enum class State { Idle, Active, Authenticated, Halted };
    MifareClassic1K() = default;
    uint8_t *BlockAt(int block) { return m_memory.data() + block * 16; }
    const uint8_t *BlockAt(int block) const { return m_memory.data() + block * 16; }
    // Whether the session's key may do what mask allows ("A" bit 1, "B" bit 2).
    bool Allowed(uint8_t mask) const;
    Result Refuse();

    std::array<uint8_t, kDumpSize> m_memory {};
    State m_state = State::Idle;
    int m_sector = -1;
    KeyType m_keyType = KeyType::A;
    std::optional<AccessBits> m_access; // of the authenticated sector, read at authentication
};

} // namespace cardsim
