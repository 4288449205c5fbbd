/*
 * Turns the emulator's log text into frames and adds up the least time their bytes and the card's
 * operations can take at a given baud. ParseFrameLog cuts the text into lines and drops those that
 * hold no frame. FloorOf then walks the frames in log order, decoding them with the PN532 parser
 * to recognise a command, its ACK and its answer lying next to each other. Those three are taken
 * as one exchange, and any other frame counts by its bytes, so the order of the log must be kept.
 */
#include "bench/card/LineFloor.h"

#include "devices/iccrf/Pn532Frame.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace bench {
namespace {

std::optional<uint8_t> hexByte(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Exactly two hex digits pass: "5" and "123" fail on size, and "0x" because the conversion
    // stops at the x.
    if (error != std::errc() || end != text.data() + text.size() || text.size() != 2)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

// One log line: "[%10.3f] <direction> <hex bytes>[  <note>]".
std::optional<LoggedFrame> parseLine(std::string_view line)
{
    if (line.size() < 2 || line[0] != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view stamp = line.substr(1, close - 1);
    // from_chars skips no blanks, so the padding has to go first. In a stamp of blanks alone the
    // search gives npos, which min cuts to the size; the stamp is then empty and the line is
    // refused.
    stamp.remove_prefix(std::min(stamp.find_first_not_of(' '), stamp.size()));
    LoggedFrame frame;
    const auto [end, error] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), frame.AtMs);
    if (error != std::errc() || end != stamp.data() + stamp.size())
        return std::nullopt;
    std::string_view rest = line.substr(close + 1);
    if (rest.starts_with(" host> "))
        frame.FromHost = true;
    else if (!rest.starts_with(" emu < "))
        return std::nullopt; // a note of the emulator's, no frame
    // Both direction marks are seven characters long, blanks included.
    rest.remove_prefix(7);
    rest = rest.substr(0, rest.find("  ")); // a note follows two blanks
    while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const std::optional<uint8_t> byte = hexByte(rest.substr(0, blank));
        // One token that is no byte discards the whole line, so a frame is never passed on in
        // part.
        if (!byte)
            return std::nullopt;
        frame.Bytes.push_back(*byte);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    if (frame.Bytes.empty())
        return std::nullopt;
    return frame;
}

std::optional<pn532::Frame> frameOf(const LoggedFrame &logged)
{
    const pn532::ParseResult parsed = pn532::ParseFrame(logged.Bytes);
    if (parsed.Status != pn532::ParseStatus::Complete)
        return std::nullopt;
    return parsed.Parsed;
}

bool isInformation(const std::optional<pn532::Frame> &frame, uint8_t tfi)
{
    // The check for empty Data is what lets cardTimeOf read the command's first byte unchecked.
    return frame && frame->Kind == pn532::FrameKind::Information && frame->Tfi == tfi && !frame->Data.empty();
}

// The card's part of a command, as the answer shows it took place: a select
// that found no card waits for the reader's retries, which the frames do not
// tell, so it counts nothing.
double cardTimeOf(const pn532::Frame &command, const pn532::Frame &answer, const CardTimesMs &card)
{
    const std::vector<uint8_t> &c = command.Data;
    switch (c[0]) {
    case pn532::InListPassiveTarget:
        return answer.Data.size() > 1 && answer.Data[1] > 0 ? card.Select : 0;
    case pn532::InDataExchange:
        // The card's own command is the third byte, after the PN532 command and the target number.
        if (c.size() < 3)
            return 0;
        switch (c[2]) {
        case pn532::MifareAuthA:
        case pn532::MifareAuthB:
            return card.Auth;
        case pn532::MifareRead:
            return card.Read;
        case pn532::MifareWrite:
            return card.Write;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

} // namespace

std::vector<LoggedFrame> ParseFrameLog(std::string_view log)
{
    std::vector<LoggedFrame> frames;
    while (!log.empty()) {
        const size_t newline = log.find('\n');
        if (std::optional<LoggedFrame> frame = parseLine(log.substr(0, newline)))
            frames.push_back(std::move(*frame));
        log = newline == std::string_view::npos ? std::string_view() : log.substr(newline + 1);
    }
    return frames;
}

LineFloor FloorOf(const std::vector<LoggedFrame> &frames, int32_t baud, const CardTimesMs &card)
{
    LineFloor floor;
    // At 115200 baud this is about 0.087 ms a byte; baud must be above zero.
    const double byteMs = 10.0 * 1000.0 / baud;
    const LoggedFrame *firstCommand = nullptr;
    const LoggedFrame *lastReaderFrame = nullptr;
    for (size_t i = 0; i < frames.size(); ++i) {
        const LoggedFrame &frame = frames[i];
        if (frame.FromHost) {
            if (!firstCommand)
                firstCommand = &frame;
            else if (lastReaderFrame)
                floor.HostMs += frame.AtMs - lastReaderFrame->AtMs;
            lastReaderFrame = nullptr;
        } else if (firstCommand) {
            lastReaderFrame = &frame;
        }
        floor.LineBytes += frame.Bytes.size();

        const std::optional<pn532::Frame> command = frameOf(frame);
        // An exchange needs two reader frames right behind the command. One cut off by the end of
        // the log falls through and counts as single frames.
        if (frame.FromHost && isInformation(command, pn532::kHostToReader) && i + 2 < frames.size()
            && !frames[i + 1].FromHost && !frames[i + 2].FromHost) {
            const std::optional<pn532::Frame> ack = frameOf(frames[i + 1]);
            const std::optional<pn532::Frame> answer = frameOf(frames[i + 2]);
            if (ack && ack->Kind == pn532::FrameKind::Ack && isInformation(answer, pn532::kReaderToHost)) {
                const LoggedFrame &ackFrame = frames[i + 1];
                const LoggedFrame &answerFrame = frames[i + 2];
                ++floor.Exchanges;
                // The loop skips the ACK and the answer, so their bytes are added here.
                floor.LineBytes += ackFrame.Bytes.size() + answerFrame.Bytes.size();
                floor.CountedBytes += frame.Bytes.size() + answerFrame.Bytes.size();
                const double cardMs = cardTimeOf(*command, *answer, card);
                // The longer of the two counts. With a 6-byte ACK at 115200 baud (0.52 ms), a card
                // time of 2 ms goes into CardMs and the ACK is left out, while one of 0.3 ms is
                // dropped and the 6 bytes count.
                if (cardMs > ackFrame.Bytes.size() * byteMs)
                    floor.CardMs += cardMs;
                else
                    floor.CountedBytes += ackFrame.Bytes.size();
                // The skipped answer never reaches the branch above, so it is noted here for the
                // next host frame to measure HostMs from.
                lastReaderFrame = &answerFrame;
                i += 2;
                continue;
            }
        }
        floor.CountedBytes += frame.Bytes.size();
    }
    floor.FloorMs = floor.CountedBytes * byteMs + floor.CardMs;
    // A first command means frames is not empty, so back() is valid; without one SpanMs stays 0.
    if (firstCommand)
        floor.SpanMs = frames.back().AtMs - firstCommand->AtMs;
    return floor;
}

} // namespace bench
