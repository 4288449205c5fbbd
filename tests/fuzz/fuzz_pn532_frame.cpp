// The PN532 frame parser: any bytes give a bounded result, and every
// information frame the encoder makes parses back to the same bytes.
#include "devices/iccrf/Pn532Frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> in(data, size);
    const pn532::ParseResult r = pn532::ParseFrame(in);
    if (r.Consumed > size)
        std::abort();
    if (r.Status != pn532::ParseStatus::NeedMore && r.Consumed == 0)
        std::abort();

    if (size >= 1 && size <= 255) {
        // host-to-reader or reader-to-host; 00 FF 01 FF 7F 81 is the error frame
        const uint8_t tfi = (data[0] & 1) ? 0xD5 : 0xD4;
        const std::vector<uint8_t> frame = pn532::EncodeInformation(tfi, in.subspan(1));
        const pn532::ParseResult back = pn532::ParseFrame(frame);
        if (back.Status != pn532::ParseStatus::Complete || back.Consumed != frame.size()
            || back.Parsed.Kind != pn532::FrameKind::Information || back.Parsed.Tfi != tfi
            || !std::equal(back.Parsed.Data.begin(), back.Parsed.Data.end(), data + 1, data + size)
            || back.Parsed.Data.size() != size - 1)
            std::abort();
    }
    return 0;
}
