// The floor of a card issue, from the frames the emulator logged for it.
#include "bench/card/LineFloor.h"

#include <gtest/gtest.h>

namespace {

// A blank card issued in sector 3, as the emulator logged it at 115200 baud:
// select, authentication with the transport key, record, trailer, and the
// read-back of both.
constexpr const char *BlankIssueLog = R"([     6.993] host> 00 00 FF 04 FC D4 4A 01 00 E1 00
[     8.494] emu < 00 00 FF 00 FF 00
[    12.125] emu < 00 00 FF 0C F4 D5 4B 01 01 00 04 08 04 BB 7F E4 0E A2 00
[    12.181] host> 00 00 FF 0F F1 D4 40 01 60 0F FF FF FF FF FF FF BB 7F E4 0E 56 00
[    14.629] emu < 00 00 FF 00 FF 00
[    17.003] emu < 00 00 FF 03 FD D5 41 00 EA 00
[    17.074] host> 00 00 FF 15 EB D4 40 01 A0 0C 01 12 34 00 01 02 03 01 FF AA FF FF FF FF 00 A2 AA 00
[    20.091] emu < 00 00 FF 00 FF 00
[    26.412] emu < 00 00 FF 03 FD D5 41 00 EA 00
[    26.522] host> 00 00 FF 15 EB D4 40 01 A0 0F 12 34 56 5A C3 E9 FF 07 80 69 00 00 00 00 00 00 AB 00
[    29.512] emu < 00 00 FF 00 FF 00
[    35.878] emu < 00 00 FF 03 FD D5 41 00 EA 00
[    35.988] host> 00 00 FF 05 FB D4 40 01 30 0C AF 00
[    37.590] emu < 00 00 FF 00 FF 00
[    40.829] emu < 00 00 FF 13 ED D5 41 00 01 12 34 00 01 02 03 01 FF AA FF FF FF FF 00 A2 55 00
[    40.897] host> 00 00 FF 05 FB D4 40 01 30 0F AC 00
[    42.497] emu < 00 00 FF 00 FF 00
[    45.738] emu < 00 00 FF 13 ED D5 41 00 00 00 00 00 00 00 FF 07 80 69 00 00 00 00 00 00 FB 00
)";

const bench::CardTimesMs Card { 2.5, 2.0, 1.5, 6.0 };

TEST(LineFloor, BlankCardIssue)
{
    const std::vector<bench::LoggedFrame> frames = bench::ParseFrameLog(BlankIssueLog);
    ASSERT_EQ(frames.size(), 18u);
    EXPECT_TRUE(frames[0].FromHost);
    EXPECT_FALSE(frames[1].FromHost);
    EXPECT_DOUBLE_EQ(frames[1].AtMs, 8.494);

    // The ACK hides under the card's time as long as it is the shorter; at
    // 9600 baud it outlasts every card operation and counts in full.
    struct Case
    {
        int32_t baud;
        uint64_t counted;
        double cardMs, floorMs;
    };
    for (const Case &c : { Case { 115200, 214, 19.5, 38.0764 }, Case { 9600, 250, 0, 260.4167 } }) {
        SCOPED_TRACE(c.baud);
        const bench::LineFloor floor = bench::FloorOf(frames, c.baud, Card);
        EXPECT_EQ(floor.Exchanges, 6);
        EXPECT_EQ(floor.LineBytes, 250u);
        EXPECT_EQ(floor.CountedBytes, c.counted);
        EXPECT_DOUBLE_EQ(floor.CardMs, c.cardMs);
        EXPECT_NEAR(floor.FloorMs, c.floorMs, 0.001);
        // From the log's own clock, whatever the rate.
        EXPECT_NEAR(floor.SpanMs, 45.738 - 6.993, 1e-9);
        EXPECT_NEAR(floor.HostMs, 0.056 + 0.071 + 0.110 + 0.110 + 0.068, 1e-9);
    }
}

TEST(LineFloor, FramesOutsideAnExchangeCountAtTheirBytes)
{
    // A damaged command the reader ignores, the command again, a select
    // that finds no card (no card time the frames could tell), and the
    // host's ACK that aborts a select still waiting; the emulator's notes
    // carry no frame.
    const std::vector<bench::LoggedFrame> frames
        = bench::ParseFrameLog("[     1.000] host> 00 00 FF 04 FC D4 4A 01 00 E2 00  checksum error, ignored\n"
                               "[     2.000] host> 00 00 FF 04 FC D4 4A 01 00 E1 00\n"
                               "[     3.000] emu < 00 00 FF 00 FF 00\n"
                               "[     4.000] emu < 00 00 FF 03 FD D5 4B 00 E0 00\n"
                               "[     5.000] emu    card lifted during a write\n"
                               "[     6.000] host> 00 00 FF 04 FC D4 4A 01 00 E1 00\n"
                               "[     7.000] emu < 00 00 FF 00 FF 00\n"
                               "[     8.000] host> 00 00 FF 00 FF 00\n");
    ASSERT_EQ(frames.size(), 7u);
    const bench::LineFloor floor = bench::FloorOf(frames, 100'000, Card);
    EXPECT_EQ(floor.Exchanges, 1);
    EXPECT_EQ(floor.LineBytes, 11u + 11 + 6 + 10 + 11 + 6 + 6);
    EXPECT_EQ(floor.CountedBytes, floor.LineBytes);
    EXPECT_DOUBLE_EQ(floor.CardMs, 0);
    EXPECT_NEAR(floor.FloorMs, 61 * 0.1, 1e-9);
    EXPECT_NEAR(floor.HostMs, 2.0 + 1.0, 1e-9);
}

} // namespace
