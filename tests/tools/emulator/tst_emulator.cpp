// The emulator's own behaviour beyond what the reader library uses: its
// control commands and the endless select that libnfc's polling relies on.
#include "devices/iccrf/Pn532Reader.h"
#include "devices/iccrf/iccrf_ext.h"
#include "tools/emulator/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

TEST(EmulatorControl, BadCommandsAreAnsweredWithAnError)
{
    emu::EmulatorFixture reader;
    std::ofstream(reader.Dir() + "/short.mfd") << "too short";
    const char *bad[]
        = { "fly", "fault", "fault wobble", "fault slow", "fault lift", "fault lift 1 sideways", "fault garble -2",
              "pace", "pace -1", "place", "place " /* no file */, "save" /* a blank card without a file */ };
    reader.Expect("blank");
    for (const char *command : bad)
        EXPECT_EQ(reader.Send(command).rfind("error ", 0), 0u) << command;
    const std::string uid = reader.Send("uid?");
    EXPECT_EQ(reader.Send("place " + reader.Dir() + "/short.mfd").rfind("error ", 0), 0u);
    EXPECT_EQ(reader.Send("uid?"), uid) << "a refused dump leaves the card as it was";
    reader.RemoveCard();
    EXPECT_EQ(reader.Send("uid?"), "uid none");
    EXPECT_EQ(reader.Send("save"), "error no card on the reader");
}

TEST(EmulatorControl, BlankCardsGetFreshUidsAndAreSavedWhereAsked)
{
    emu::EmulatorFixture reader;
    const std::string first = reader.PlaceBlankCard(reader.Dir() + "/a.mfd");
    const std::string second = reader.PlaceBlankCard(reader.Dir() + "/b.mfd");
    EXPECT_NE(first, second);
    const auto a = reader.Card(reader.Dir() + "/a.mfd");
    ASSERT_TRUE(a);
    char hex[9];
    const auto uid = a->GetUid();
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", uid[0], uid[1], uid[2], uid[3]);
    EXPECT_EQ(first, hex);
}

TEST(EmulatorProtocol, EndlessSelectIsAnsweredWhenACardArrives)
{
    emu::EmulatorFixture reader(emu::EmulatorOptions { .WithCard = false, .PaceBaud = 0, .ExtraArgs = {} });
    iccrf::SerialPort port;
    ASSERT_EQ(port.Open(reader.PortPath(), 115200), ICCRF_OK);
    iccrf::Pn532Reader pn532(port);
    std::vector<uint8_t> response;
    const uint8_t endless[] = { 0x05, 0xFF, 0xFF, 0xFF };
    ASSERT_EQ(pn532.Transceive(pn532::RFConfiguration, endless, response, std::chrono::milliseconds(100)), ICCRF_OK);

    // No card: the select waits, and the host gives up (and aborts it with an ACK).
    const uint8_t typeA[] = { 0x01, 0x00 };
    EXPECT_EQ(
        pn532.Transceive(pn532::InListPassiveTarget, typeA, response, std::chrono::milliseconds(50)), ICCRF_ETIMEOUT);

    // A card laid on the reader while the select waits answers it.
    int32_t result = 1;
    std::thread select([&] {
        result = pn532.Transceive(pn532::InListPassiveTarget, typeA, response, std::chrono::milliseconds(3000));
    });
    // The select has reached the reader when the emulator logged it a second time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        const std::string log = reader.Log();
        size_t count = 0;
        for (size_t at = log.find("D4 4A 01 00"); at != std::string::npos; at = log.find("D4 4A 01 00", at + 1))
            ++count;
        if (count >= 2 || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::yield();
    }
    const std::string uid = reader.PlaceBlankCard(reader.Dir() + "/late.mfd");
    select.join();
    ASSERT_EQ(result, ICCRF_OK);
    ASSERT_EQ(response.size(), 10u);
    EXPECT_EQ(response[0], 1) << "one target";
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", response[6], response[7], response[8], response[9]);
    EXPECT_EQ(uid, hex);
}
