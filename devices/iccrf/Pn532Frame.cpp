#include "devices/iccrf/Pn532Frame.h"

#include <iterator>

namespace pn532 {
namespace {

constexpr uint8_t kWakeUp[]
    = { 0x55, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
constexpr uint8_t kAck[] = { 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00 };
constexpr uint8_t kNack[] = { 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00 };
// An information frame of one byte, 0x7F: the reader found a syntax error.
constexpr uint8_t kError[] = { 0x00, 0x00, 0xFF, 0x01, 0xFF, 0x7F, 0x81, 0x00 };
constexpr uint8_t kErrorTfi = 0x7F;
// Longest data of a normal frame; longer data goes into an extended frame.
constexpr size_t kNormalMax = 254;

constexpr int32_t kSerialRates[] = { 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600 };

} // namespace

int SerialBaudCode(int32_t baud)
{
    for (size_t code = 0; code < std::size(kSerialRates); ++code) {
        if (kSerialRates[code] == baud)
            return static_cast<int>(code);
    }
    return -1;
}

int32_t SerialBaudOfCode(uint8_t code)
{
    return code < std::size(kSerialRates) ? kSerialRates[code] : 0;
}

std::span<const uint8_t> WakeUpPreamble()
{
    return kWakeUp;
}
std::span<const uint8_t> AckFrame()
{
    return kAck;
}
std::span<const uint8_t> NackFrame()
{
    return kNack;
}
std::span<const uint8_t> ErrorFrame()
{
    return kError;
}

std::vector<uint8_t> EncodeInformation(uint8_t tfi, std::span<const uint8_t> data)
{
    const size_t len = data.size() + 1;
    std::vector<uint8_t> out { 0x00, 0x00, 0xFF };
    // Room for the whole frame at once (the longest length field, TFI, data,
    // DCS, postamble): GCC 12 takes the growing insert's move of the start
    // code for a write past its end (a false -Warray-bounds, GCC bug
    // 107852); an insert that does not grow the vector has no move.
    out.reserve(out.size() + 5 + len + 2);
    if (len <= kNormalMax) {
        out.push_back(static_cast<uint8_t>(len));
        out.push_back(static_cast<uint8_t>(-static_cast<uint8_t>(len)));
    } else {
        const auto high = static_cast<uint8_t>(len >> 8), low = static_cast<uint8_t>(len);
        out.insert(out.end(), { 0xFF, 0xFF, high, low, static_cast<uint8_t>(-(high + low)) });
    }
    uint8_t sum = tfi;
    out.push_back(tfi);
    for (uint8_t b : data) {
        out.push_back(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    out.push_back(static_cast<uint8_t>(-sum));
    out.push_back(0x00);
    return out;
}

ParseResult ParseFrame(std::span<const uint8_t> buf)
{
    ParseResult result;
    size_t start = 0;
    while (start + 1 < buf.size() && !(buf[start] == 0x00 && buf[start + 1] == 0xFF))
        ++start;
    if (start + 1 >= buf.size()) {
        // Keep a trailing 0x00: it may begin the next start code.
        result.Consumed = (!buf.empty() && buf.back() == 0x00) ? buf.size() - 1 : buf.size();
        return result;
    }
    result.Consumed = start;
    const size_t head = start + 2;
    if (buf.size() < head + 2)
        return result;
    const uint8_t len = buf[head], lcs = buf[head + 1];
    // A postamble byte after the frame is taken with it when it has arrived.
    auto finish = [&](size_t end, ParseStatus status) {
        if (end < buf.size() && buf[end] == 0x00)
            ++end;
        result.Consumed = end;
        result.Status = status;
        return result;
    };
    if (len == 0x00 && lcs == 0xFF) {
        result.Parsed.Kind = FrameKind::Ack;
        return finish(head + 2, ParseStatus::Complete);
    }
    if (len == 0xFF && lcs == 0x00) {
        result.Parsed.Kind = FrameKind::Nack;
        return finish(head + 2, ParseStatus::Complete);
    }
    size_t dataLen = len, dataStart = head + 2;
    if (len == 0xFF && lcs == 0xFF) {
        if (buf.size() < head + 5)
            return result;
        const uint8_t high = buf[head + 2], low = buf[head + 3];
        if (static_cast<uint8_t>(high + low + buf[head + 4]) != 0)
            return finish(head + 5, ParseStatus::BadChecksum);
        dataLen = (size_t { high } << 8) | low;
        dataStart = head + 5;
    } else if (static_cast<uint8_t>(len + lcs) != 0) {
        // Only the start code is dropped: the real frame may begin inside.
        result.Consumed = head;
        result.Status = ParseStatus::BadChecksum;
        return result;
    }
    if (dataLen == 0)
        return finish(dataStart, ParseStatus::BadChecksum);
    if (buf.size() < dataStart + dataLen + 1)
        return result;
    uint8_t sum = 0;
    for (size_t i = 0; i <= dataLen; ++i)
        sum = static_cast<uint8_t>(sum + buf[dataStart + i]);
    if (sum != 0)
        return finish(dataStart + dataLen + 1, ParseStatus::BadChecksum);
    result.Parsed.Tfi = buf[dataStart];
    result.Parsed.Kind = (dataLen == 1 && result.Parsed.Tfi == kErrorTfi) ? FrameKind::Error : FrameKind::Information;
    result.Parsed.Data.assign(buf.begin() + static_cast<std::ptrdiff_t>(dataStart + 1),
        buf.begin() + static_cast<std::ptrdiff_t>(dataStart + dataLen));
    return finish(dataStart + dataLen + 1, ParseStatus::Complete);
}

} // namespace pn532
