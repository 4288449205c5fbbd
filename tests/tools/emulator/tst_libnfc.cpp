// libnfc's own clients list and read the emulator's card: the emulator
// speaks the PN532 protocol as a real reader does, not just as our library
// expects.
#include "tests/fixtures/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

bool OnPath(const char *program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a libnfc client on the emulator's line, bounded in time, and returns
// its output.
std::string RunClient(const emu::EmulatorFixture &reader, const std::string &arguments, int &status)
{
    // The fixture's paths are its own temporary folder: no quoting needed.
    const std::string command = "LIBNFC_DEVICE=pn532_uart:" + reader.PortPath()
        + ":115200 LIBNFC_AUTO_SCAN=false timeout 30 " + arguments + " 2>&1";
    std::string output;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 512> buffer;
        while (const size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        status = ::pclose(pipe);
    } else {
        status = -1;
    }
    return output;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

TEST(Libnfc, NfcListFindsTheCard)
{
    if (!OnPath("nfc-list"))
        GTEST_SKIP() << "nfc-list not installed (Debian package libnfc-bin)";
    emu::EmulatorFixture reader;
    const std::string uid = reader.Send("uid?").substr(4);
    ASSERT_EQ(uid.size(), 8u);
    int status = 0;
    const std::string output = RunClient(reader, "nfc-list", status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("1 ISO14443A passive target(s) found"), std::string::npos) << output;
    // nfc-list prints the UID as "f6  d3  61  4a".
    const std::string spaced
        = Lower(uid.substr(0, 2) + "  " + uid.substr(2, 2) + "  " + uid.substr(4, 2) + "  " + uid.substr(6, 2));
    EXPECT_NE(output.find(spaced), std::string::npos) << output;
}

TEST(Libnfc, NfcMfclassicReadsTheWholeCard)
{
    if (!OnPath("nfc-mfclassic"))
        GTEST_SKIP() << "nfc-mfclassic not installed (Debian package libnfc-bin)";
    emu::EmulatorFixture reader;
    // Some data to read back: sector 5 holds a block written through the emulator's card.
    {
        auto card = reader.Card();
        ASSERT_TRUE(card);
        card->Select();
        const cardsim::Key transport { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
        ASSERT_EQ(card->Authenticate(cardsim::KeyType::A, 21, transport, card->GetUid()), cardsim::Result::Ok);
        cardsim::Block block;
        block.fill(0x42);
        ASSERT_EQ(card->Write(21, block), cardsim::Result::Ok);
        std::string error;
        ASSERT_TRUE(card->Save(reader.Dir() + "/data.mfd", error)) << error;
        reader.PlaceCard(reader.Dir() + "/data.mfd");
    }
    const std::string out = reader.Dir() + "/read.mfd";
    int status = 0;
    const std::string output = RunClient(reader, "nfc-mfclassic r a u " + out, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("64 of 64 blocks read"), std::string::npos) << output;

    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> read((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(read.size(), cardsim::kDumpSize);
    const auto card = reader.Card(reader.Dir() + "/data.mfd");
    ASSERT_TRUE(card);
    for (int block = 0; block < 64; ++block) {
        const auto *expected = card->Memory().data() + block * 16;
        const auto *got = read.data() + block * 16;
        if (block % 4 != 3)
            EXPECT_TRUE(std::equal(expected, expected + 16, got)) << "block " << block;
        else // the tool fills in the key it used; the access bits are read from the card
            EXPECT_TRUE(std::equal(expected + 6, expected + 10, got + 6)) << "trailer " << block;
    }
}
