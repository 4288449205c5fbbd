// The floor of a stretch of reader traffic, derived from the frames that
// were actually exchanged (the emulator's frame log), so that it follows
// whatever the library sends instead of a list of expected frames.
//
// One exchange is a command frame from the host, the reader's ACK and its
// answer frame. The PN532 sends the ACK as soon as the command has arrived
// and runs the card operation meanwhile, so the ACK costs line time only
// where it outlasts the card's time:
//
//   command bytes + max(ACK bytes, card time) + answer bytes
//
// at ten bit times a byte (8N1). Every other frame on the line (an error
// frame, a host's ACK that aborts a command, a frame with a bad checksum)
// counts at its bytes alone.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace bench {

struct LoggedFrame
{
    bool FromHost = false;
    double AtMs = 0; // the emulator's clock: received (host) or sent (reader)
    std::vector<uint8_t> Bytes;
};

// The frames of the emulator's log lines ("[   12.345] host> 00 00 FF ..." and
// "[   12.400] emu < 00 00 FF ..."); lines without a frame are skipped.
std::vector<LoggedFrame> ParseFrameLog(std::string_view log);

// The card's time for each operation, in ms.
struct CardTimesMs
{
    double Select = 0, Auth = 0, Read = 0, Write = 0;
};

struct LineFloor
{
    int Exchanges = 0;
    uint64_t LineBytes = 0; // every byte on the line, ACKs included
    uint64_t CountedBytes = 0; // the bytes whose time is not hidden under the card's
    double CardMs = 0; // card time that no line byte overlaps
    double FloorMs = 0;
    // From the log's clock: the first command received to the last frame
    // sent, and within it the time the line waited for the host to send
    // the next command after an answer.
    double SpanMs = 0;
    double HostMs = 0;
};

LineFloor FloorOf(const std::vector<LoggedFrame> &frames, int32_t baud, const CardTimesMs &card);

} // namespace bench
