/*
 * Checks frame coding and port configuration on bytes and text alone, without opening a device.
 * The frame tests build PN532 frames with EncodeInformation or by hand, pass them to ParseFrame
 * and compare the status, the contents and the number of bytes consumed. That number matters as
 * much as the data, because a receiver drops that many bytes from its buffer before it parses
 * again. The port tests give a configuration text to PortEntryIn, look at the entry it picks and
 * the message about an ignored line, and then check the table of reader kinds.
 */
#include "devices/iccrf/Pn532Frame.h"
#include "devices/iccrf/PortMap.h"

#include <gtest/gtest.h>

using namespace pn532;

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

} // namespace

// LEN counts the TFI and the data, and each checksum brings its part to zero modulo 256. Here LEN
// 02 plus FE is 0x100, and D4 + 02 = D6, which 2A completes to 0x100.
TEST(Pn532Frame, EncodesInformationFramesWithBothChecksums)
{
    const uint8_t getFirmware[] = { 0x02 };
    EXPECT_EQ(
        EncodeInformation(kHostToReader, getFirmware), Bytes({ 0x00, 0x00, 0xFF, 0x02, 0xFE, 0xD4, 0x02, 0x2A, 0x00 }));
    // The sum D4 + 4A + 01 + 00 is 0x11F; only its low byte 1F counts, so the data checksum is E1.
    const uint8_t inList[] = { 0x4A, 0x01, 0x00 };
    EXPECT_EQ(EncodeInformation(kHostToReader, inList),
        Bytes({ 0x00, 0x00, 0xFF, 0x04, 0xFC, 0xD4, 0x4A, 0x01, 0x00, 0xE1, 0x00 }));
}

TEST(Pn532Frame, ParsesWhatItEncodesIncludingExtendedFrames)
{
    // LEN includes the TFI: 254 data bytes make 255, the most a single length byte can hold, while
    // 300 need the extended form.
    for (size_t size : { 1u, 2u, 253u, 254u, 300u }) {
        std::vector<uint8_t> data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<uint8_t>(i * 7);
        // Encoded as if sent by the reader, since that is the direction a host has to parse.
        const auto frame = EncodeInformation(kReaderToHost, data);
        const ParseResult parsed = ParseFrame(frame);
        ASSERT_EQ(parsed.Status, ParseStatus::Complete) << size;
        EXPECT_EQ(parsed.Consumed, frame.size());
        EXPECT_EQ(parsed.Parsed.Tfi, kReaderToHost);
        EXPECT_EQ(parsed.Parsed.Data, data);
    }
}

TEST(Pn532Frame, RecognisesAckNackAndErrorFramesAfterNoise)
{
    struct Case
    {
        // Inside the struct this name hides the Bytes helper; the table below lies outside it, so
        // its calls still reach the helper.
        std::vector<uint8_t> Bytes;
        FrameKind Kind;
    };
    // Each pair of begin and end comes from two calls, so both calls must return the same storage.
    std::vector<uint8_t> afterPreamble(WakeUpPreamble().begin(), WakeUpPreamble().end());
    afterPreamble.insert(afterPreamble.end(), AckFrame().begin(), AckFrame().end());
    const Case cases[] = {
        { { AckFrame().begin(), AckFrame().end() }, FrameKind::Ack },
        { { NackFrame().begin(), NackFrame().end() }, FrameKind::Nack },
        { { ErrorFrame().begin(), ErrorFrame().end() }, FrameKind::Error },
        { afterPreamble, FrameKind::Ack },
        { Bytes({ 0x13, 0x37, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00 }), FrameKind::Ack },
    };
    for (const Case &c : cases) {
        const ParseResult parsed = ParseFrame(c.Bytes);
        ASSERT_EQ(parsed.Status, ParseStatus::Complete);
        EXPECT_EQ(parsed.Parsed.Kind, c.Kind);
        // Leading noise counts as consumed: the last case uses 8 bytes, 2 of noise and 6 of ACK.
        EXPECT_EQ(parsed.Consumed, c.Bytes.size());
    }
}

TEST(Pn532Frame, RejectsDamagedFramesAndWaitsForIncompleteOnes)
{
    const uint8_t firmware[] = { 0x03, 0x32, 0x01, 0x06, 0x07 };
    const auto good = EncodeInformation(kReaderToHost, firmware);

    auto badData = good;
    // The last byte is the postamble, so the one before it is the data checksum. The length is
    // still sound, hence the whole frame is consumed.
    badData[badData.size() - 2] ^= 0x01;
    EXPECT_EQ(ParseFrame(badData).Status, ParseStatus::BadChecksum);
    EXPECT_EQ(ParseFrame(badData).Consumed, badData.size());

    auto badLength = good;
    // Index 4 is the length checksum, after 00 00 FF and LEN. With LEN in doubt the end of the
    // frame is unknown, so a real frame further on must stay in the buffer.
    badLength[4] ^= 0x01;
    const ParseResult lengthError = ParseFrame(badLength);
    EXPECT_EQ(lengthError.Status, ParseStatus::BadChecksum);
    EXPECT_LT(lengthError.Consumed, good.size()) << "only the start code is dropped";

    // LEN 01 and FF agree, but data 00 plus checksum 01 gives 1, not 0.
    EXPECT_EQ(ParseFrame(Bytes({ 0x00, 0x00, 0xFF, 0x01, 0xFF, 0x00, 0x01 })).Status, ParseStatus::BadChecksum)
        << "LEN 1 with a data byte that is no TFI still has to sum up";

    // A frame that arrives in two parts: the first part waits (a leading
    // preamble byte may be dropped), the rest completes it.
    for (size_t cut = 0; cut + 1 < good.size(); ++cut) {
        std::vector<uint8_t> buffer(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const ParseResult partial = ParseFrame(buffer);
        EXPECT_EQ(partial.Status, ParseStatus::NeedMore) << cut;
        EXPECT_LE(partial.Consumed, 1u) << cut;
        // Consumed bytes go before the rest is appended, as a receiver must do it.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(partial.Consumed));
        buffer.insert(buffer.end(), good.begin() + static_cast<std::ptrdiff_t>(cut), good.end());
        const ParseResult whole = ParseFrame(buffer);
        ASSERT_EQ(whole.Status, ParseStatus::Complete) << cut;
        EXPECT_EQ(whole.Parsed.Data, std::vector<uint8_t>(std::begin(firmware), std::end(firmware)));
    }
    EXPECT_EQ(ParseFrame(Bytes({ 0x55, 0x55, 0x12 })).Consumed, 3u) << "noise is dropped";
}

TEST(PortMap, DefaultsToTtySTakesTheLastMatchingLineAndIgnoresBadEntries)
{
    const std::string config = "# readers\n"
                               "; old line\n"
                               "COM3=/dev/ttyUSB0\n"
                               "  com3 =  /dev/serial/by-id/reader one  \n"
                               "COM12=/dev/ttyACM1\n"
                               "COM1\n"
                               "COM2=\n"
                               "COM4x=/dev/null\n"
                               "COM4=pcsc:ACR122 \n"
                               "COM5=/dev/ttyUSB1\n"
                               "COM5=pcsc:\n" // an empty reader name: the line before stands
                               "COM6=NFC:pn532_uart:/dev/ttyUSB2:115200\n"
                               "COM6=bluetooth:reader\n" // an unknown kind: ignored too
                               "COM7=/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\n"
                               "COM8=nfc:  \n";
    // Ports count from 0, so port 2 reads the COM3 lines. Names match in either case and outer
    // blanks are trimmed, but the blank inside "reader one" stays. COM12 must not be taken for
    // COM1, and the colons in the by-path name do not make it a reader kind.
    struct Case
    {
        int32_t Port;
        const char *Prefix; // "" for a device path
        const char *Target;
        const char *Ignored; // what the last ignored line of the port says, or ""
    };
    const Case cases[] = {
        { 0, "", "/dev/ttyS0", "" },
        { 1, "", "/dev/ttyS1", "COM2=: no reader after '='; the line is ignored" },
        { 2, "", "/dev/serial/by-id/reader one", "" },
        { 3, "pcsc", "ACR122", "" },
        { 4, "", "/dev/ttyUSB1", "COM5=pcsc:: nothing after \"pcsc:\"; the line is ignored" },
        { 5, "nfc", "pn532_uart:/dev/ttyUSB2:115200",
            "COM6=bluetooth:reader: unknown reader kind \"bluetooth:\" (known: pcsc:, nfc:); the line is ignored" },
        { 6, "", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", "" },
        { 7, "", "/dev/ttyS7", "COM8=nfc:: nothing after \"nfc:\"; the line is ignored" },
        { 11, "", "/dev/ttyACM1", "" },
    };
    for (const Case &c : cases) {
        // Fresh for each case, so that a message from one port cannot show up under the next.
        std::string ignored;
        const iccrf::PortEntry entry = iccrf::PortEntryIn(config, c.Port, &ignored);
        EXPECT_EQ(entry.Kind->Prefix, c.Prefix) << c.Port;
        EXPECT_EQ(entry.Target, c.Target) << c.Port;
        EXPECT_EQ(ignored, c.Ignored) << c.Port;
    }
}

TEST(ReaderKinds, OneRowAKindServedWhereItsRowSays)
{
    // Compares addresses: both spellings must find the same row of the table.
    EXPECT_EQ(iccrf::FindReaderKind("PCSC"), iccrf::FindReaderKind("pcsc"));
    EXPECT_EQ(iccrf::FindReaderKind(""), nullptr) << "a device path is not named by a prefix";
    EXPECT_EQ(iccrf::FindReaderKind("usb"), nullptr);
    for (const iccrf::ReaderKind &kind : iccrf::ReaderKinds()) {
        // Each kind has exactly one way to open: a backend of the library or a module.
        EXPECT_NE(kind.Open == nullptr, kind.Module.empty()) << kind.Prefix;
        // An empty prefix would search for a bare ":", which any listed prefix satisfies.
        if (!kind.Prefix.empty()) {
            EXPECT_NE(iccrf::KnownPrefixes().find(std::string(kind.Prefix) + ":"), std::string::npos);
        }
        // Systems is a bit mask: a kind is refused exactly when it lacks the bit of the system
        // running the test.
        EXPECT_EQ(iccrf::KindRefusal(kind).has_value(), (kind.Systems & iccrf::ThisSystem()) == 0) << kind.Prefix;
    }
}
