// The contactless storage-card commands that PC/SC defines for readers
// for a MIFARE Classic card: the APDUs, what their status words mean to the
// reader library, and the ATR a PC/SC reader gives such a card. Plain bytes,
// used by the PC/SC backend and by the virtual card of the tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pcsc {

using Apdu = std::vector<uint8_t>;

// Status words of the answers.
constexpr uint16_t kSwOk = 0x9000;
constexpr uint16_t kSwAuthFailed = 0x6300; // GENERAL AUTHENTICATE with a wrong key
constexpr uint16_t kSwNotAuthenticated = 0x6982; // READ/UPDATE BINARY outside the authenticated sector
constexpr uint16_t kSwNotAllowed = 0x6986; // the block cannot be written
constexpr uint16_t kSwNoSuchBlock = 0x6A82;
constexpr uint16_t kSwBadParameters = 0x6A86; // P1/P2 the reader does not take (LOAD KEYS)
constexpr uint16_t kSwNotSupported = 0x6A81;
constexpr uint16_t kSwWrongLength = 0x6700;

// GET DATA: the card's UID.
Apdu GetUid();

// LOAD KEYS puts a key into the reader; GENERAL AUTHENTICATE names it again.
// Readers take one of two forms: P1 00 with P2 a key slot (00 or the
// volatile slot 20), or P1 00 with P2 the key type (60 for key A, 61 for
// key B). The forms in the order they are tried.
enum class KeyForm : uint8_t { Slot00, Slot20, KeyType };
constexpr std::array<KeyForm, 3> kKeyForms { KeyForm::Slot00, KeyForm::Slot20, KeyForm::KeyType };
// The key number of a form: the P2 of LOAD KEYS and the key number of
// GENERAL AUTHENTICATE.
uint8_t KeyNumber(KeyForm form, bool keyB);
Apdu LoadKey(KeyForm form, bool keyB, std::span<const uint8_t, 6> key);
Apdu Authenticate(KeyForm form, bool keyB, uint8_t block);
Apdu ReadBinary(uint8_t block);
Apdu UpdateBinary(uint8_t block, std::span<const uint8_t, 16> data);

// The status word at the end of an answer (0 when it has none).
uint16_t StatusWord(std::span<const uint8_t> answer);

// The reader library's code for an answer's status word to a card command:
// ICCRF_OK, ICCRF_EAUTH for a refused key, ICCRF_ECARD otherwise.
int32_t CardResult(uint16_t sw);

// The ATR a PC/SC reader builds for a contactless storage card (PC/SC
// 3.1.3.2.3): 3B 8F 80 01 80 4F 0C A0 00 00 03 06, the standard, the card
// name, four zero bytes and the check byte.
constexpr uint8_t kStandardIso14443A3 = 0x03;
constexpr uint16_t kCardMifare1K = 0x0001;
std::vector<uint8_t> StorageCardAtr(uint8_t standard, uint16_t cardName);
// Whether an ATR names a MIFARE Classic card (Mini, 1K or 4K).
bool IsMifareClassicAtr(std::span<const uint8_t> atr);

} // namespace pcsc
