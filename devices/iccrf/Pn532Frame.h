// Frames of the PN532 host interface (HSU): normal and extended information
// frames, ACK, NACK and the error frame, with their length and data checksums.
// Used by the reader library on the host side and by the reader emulator on
// the reader side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pn532 {

// Frame identifiers: the first byte of an information frame's data.
constexpr uint8_t kHostToReader = 0xD4;
constexpr uint8_t kReaderToHost = 0xD5;

// Commands used by the library and answered by the emulator. A response
// carries the command code plus one.
enum Command : uint8_t {
    Diagnose = 0x00,
    GetFirmwareVersion = 0x02,
    ReadRegister = 0x06,
    WriteRegister = 0x08,
    ReadGPIO = 0x0C,
    WriteGPIO = 0x0E,
    SetSerialBaudRate = 0x10,
    SetParameters = 0x12,
    SAMConfiguration = 0x14,
    PowerDown = 0x16,
    RFConfiguration = 0x32,
    InDataExchange = 0x40,
    InCommunicateThru = 0x42,
    InDeselect = 0x44,
    InListPassiveTarget = 0x4A,
    InRelease = 0x52,
    InSelect = 0x54,
    InJumpForDEP = 0x56,
    InAutoPoll = 0x60,
};

// MIFARE Classic commands carried by InDataExchange.
enum MifareCommand : uint8_t {
    MifareAuthA = 0x60,
    MifareAuthB = 0x61,
    MifareRead = 0x30,
    MifareWrite = 0xA0,
    MifareHalt = 0x50,
};

// Status byte of InDataExchange and similar responses (low 6 bits).
enum Status : uint8_t {
    StatusOk = 0x00,
    StatusTimeout = 0x01, // the target did not answer
    StatusMifareAuth = 0x14, // authentication failed, or the card refused the operation
    StatusWrongContext = 0x27, // the command is not acceptable now (no such target)
};

// The serial rates of SetSerialBaudRate by their code (0 is 9600, 7 is
// 921600); code 8, 1288000 baud, has no POSIX line speed and is left out.
// -1 for a rate without a code, 0 for a code without a rate.
int SerialBaudCode(int32_t baud);
int32_t SerialBaudOfCode(uint8_t code);
// The rate of a PN532's HSU line after power-up.
constexpr int32_t kPowerUpBaud = 115200;

// The wake-up sequence a PN532 in HSU mode needs before its first command
// after power-down: two 0x55 and enough zeros for its oscillator to settle.
std::span<const uint8_t> WakeUpPreamble();

std::vector<uint8_t> EncodeInformation(uint8_t tfi, std::span<const uint8_t> data);
std::span<const uint8_t> AckFrame();
std::span<const uint8_t> NackFrame();
std::span<const uint8_t> ErrorFrame();

enum class FrameKind { Information, Ack, Nack, Error };

struct Frame
{
    FrameKind Kind = FrameKind::Information;
    uint8_t Tfi = 0;
    std::vector<uint8_t> Data; // the bytes after the TFI (command code first)
};

enum class ParseStatus {
    NeedMore, // no complete frame yet; Consumed noise bytes may be dropped
    Complete, // Frame holds a frame of Consumed bytes (noise before it included)
    BadChecksum, // a frame with a wrong length or data checksum of Consumed bytes
};

struct ParseResult
{
    ParseStatus Status = ParseStatus::NeedMore;
    size_t Consumed = 0;
    Frame Parsed;
};

// Finds the first frame in buf. Bytes before a start code (0x00 0xFF) are
// noise: the wake-up preamble, a postamble, line garbage.
ParseResult ParseFrame(std::span<const uint8_t> buf);

} // namespace pn532
