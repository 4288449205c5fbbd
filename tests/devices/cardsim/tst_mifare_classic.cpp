#include "devices/cardsim/MifareClassic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace cardsim;

namespace {

const Uid kUid { 0x11, 0x22, 0x33, 0x44 };
const Key kTransport { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
const Key kCustomer { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 };
const Key kSecretB { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5 };

Block Filled(uint8_t value)
{
    Block b;
    b.fill(value);
    return b;
}

Block Trailer(const Key &a, std::array<uint8_t, 3> access, const Key &b)
{
    Block t {};
    std::copy(a.begin(), a.end(), t.begin());
    std::copy(access.begin(), access.end(), t.begin() + 6);
    t[9] = 0x69;
    std::copy(b.begin(), b.end(), t.begin() + 10);
    return t;
}

// A card whose sector 1 trailer was set with the transport key.
MifareClassic1K CardWithSector1(const Block &trailer)
{
    MifareClassic1K card = MifareClassic1K::Blank(kUid);
    card.Select();
    EXPECT_EQ(card.Authenticate(KeyType::A, 7, kTransport, kUid), Result::Ok);
    EXPECT_EQ(card.Write(7, trailer), Result::Ok);
    card.Select();
    return card;
}

} // namespace

TEST(AccessBits, TransportConfigurationDecodes)
{
    const auto bits = DecodeAccess(std::array<uint8_t, 3> { 0xFF, 0x07, 0x80 });
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->Conditions, (std::array<uint8_t, 4> { 0, 0, 0, 1 }));
}

TEST(AccessBits, EveryConditionRoundTripsAndBrokenCopiesAreRejected)
{
    for (uint8_t data = 0; data < 8; ++data)
        for (uint8_t trailer = 0; trailer < 8; ++trailer) {
            const AccessBits bits { { data, static_cast<uint8_t>(7 - data), data, trailer } };
            auto encoded = EncodeAccess(bits);
            const auto decoded = DecodeAccess(encoded);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->Conditions, bits.Conditions);
            for (int byte = 0; byte < 3; ++byte) {
                auto broken = encoded;
                broken[byte] ^= 0x10;
                EXPECT_FALSE(DecodeAccess(broken)) << int(data) << int(trailer) << byte;
            }
        }
}

TEST(MifareClassic, BlankCardHasUidBccAndTransportTrailers)
{
    const MifareClassic1K card = MifareClassic1K::Blank(kUid);
    const auto &m = card.Memory();
    EXPECT_EQ(m[4], 0x11 ^ 0x22 ^ 0x33 ^ 0x44);
    EXPECT_EQ(card.GetUid(), kUid);
    for (int sector = 0; sector < 16; ++sector) {
        const uint8_t *t = m.data() + (sector * 4 + 3) * 16;
        EXPECT_EQ(t[6], 0xFF);
        EXPECT_EQ(t[7], 0x07);
        EXPECT_EQ(t[8], 0x80);
        EXPECT_EQ(t[9], 0x69);
    }
    EXPECT_NE(MifareClassic1K::BlankWithFreshUid().GetUid(), MifareClassic1K::BlankWithFreshUid().GetUid());
}

TEST(MifareClassic, TransportCardReadsKeyAAsZerosAndKeyBInTheClear)
{
    MifareClassic1K card = MifareClassic1K::Blank(kUid);
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::A, 0, kTransport, kUid), Result::Ok);
    Block b;
    ASSERT_EQ(card.Read(3, b), Result::Ok);
    EXPECT_EQ(b, Trailer(Key {}, { 0xFF, 0x07, 0x80 }, kTransport));
    ASSERT_EQ(card.Read(0, b), Result::Ok);
    EXPECT_EQ(b[0], 0x11);
    // Block 0 is read-only whatever the access bits say.
    EXPECT_EQ(card.Write(0, Filled(0)), Result::Refused);
    EXPECT_EQ(card.Read(0, b), Result::NoAnswer) << "a refusal ends the session";
}

TEST(MifareClassic, AuthenticationCoversOneSectorAndNeedsTheRightKeyAndUid)
{
    MifareClassic1K card = MifareClassic1K::Blank(kUid);
    Block b;
    EXPECT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::NoAnswer) << "not selected";
    card.Select();
    EXPECT_EQ(card.Read(4, b), Result::Refused) << "not authenticated";
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::Ok);
    EXPECT_EQ(card.Write(5, Filled(0xAB)), Result::Ok);
    EXPECT_EQ(card.Read(8, b), Result::Refused) << "sector 2 is not authenticated";

    card.Select();
    EXPECT_EQ(card.Authenticate(KeyType::A, 4, kCustomer, kUid), Result::AuthFailed);
    EXPECT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::NoAnswer) << "idle after a failure";
    card.Select();
    EXPECT_EQ(card.Authenticate(KeyType::A, 4, kTransport, Uid { 1, 2, 3, 4 }), Result::AuthFailed);
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::Ok);
    ASSERT_EQ(card.Read(5, b), Result::Ok);
    EXPECT_EQ(b, Filled(0xAB));
    card.Halt();
    EXPECT_EQ(card.Read(5, b), Result::NoAnswer);
}

TEST(MifareClassic, KeyBThatCanBeReadServesForNothing)
{
    MifareClassic1K card = MifareClassic1K::Blank(kUid);
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::B, 4, kTransport, kUid), Result::Ok);
    Block b;
    EXPECT_EQ(card.Read(4, b), Result::Refused);
}

TEST(MifareClassic, CustomerKeyTrailerReplacesTheTransportKey)
{
    // The card library's trailer: its own key A, transport access bits.
    MifareClassic1K card = CardWithSector1(Trailer(kCustomer, { 0xFF, 0x07, 0x80 }, kTransport));
    EXPECT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::AuthFailed);
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kCustomer, kUid), Result::Ok);
    EXPECT_EQ(card.Write(4, Filled(0x5A)), Result::Ok);
    Block b;
    ASSERT_EQ(card.Read(7, b), Result::Ok);
    EXPECT_EQ(b, Trailer(Key {}, { 0xFF, 0x07, 0x80 }, kTransport));
}

TEST(MifareClassic, SecretKeyBConditionsRuleDataBlocksAndTrailer)
{
    // Data blocks 100 (read A|B, write B), trailer 011 (key B writes keys and
    // access bits, A|B read the access bits, key B stays secret).
    const auto access = EncodeAccess(AccessBits { { 4, 4, 4, 3 } });
    MifareClassic1K card = CardWithSector1(Trailer(kCustomer, access, kSecretB));
    Block b;
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kCustomer, kUid), Result::Ok);
    EXPECT_EQ(card.Read(4, b), Result::Ok);
    ASSERT_EQ(card.Read(7, b), Result::Ok);
    EXPECT_EQ(b, Trailer(Key {}, access, Key {})) << "key B is secret here";
    EXPECT_EQ(card.Write(4, Filled(1)), Result::Refused);

    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::B, 4, kSecretB, kUid), Result::Ok);
    EXPECT_EQ(card.Write(4, Filled(2)), Result::Ok);
    // Key B may write the keys and the access bits of this trailer.
    EXPECT_EQ(card.Write(7, Trailer(kTransport, { 0xFF, 0x07, 0x80 }, kTransport)), Result::Ok);
    card.Select();
    EXPECT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::Ok);
}

TEST(MifareClassic, TrailerPartsChangeOnlyWhereAllowed)
{
    // Trailer 100: key B writes the keys but not the access bits.
    const auto access = EncodeAccess(AccessBits { { 0, 0, 0, 4 } });
    MifareClassic1K card = CardWithSector1(Trailer(kCustomer, access, kSecretB));
    ASSERT_EQ(card.Authenticate(KeyType::B, 4, kSecretB, kUid), Result::Ok);
    ASSERT_EQ(card.Write(7, Trailer(kTransport, { 0xFF, 0x07, 0x80 }, kTransport)), Result::Ok);
    const uint8_t *t = card.Memory().data() + 7 * 16;
    EXPECT_TRUE(std::equal(kTransport.begin(), kTransport.end(), t));
    EXPECT_TRUE(std::equal(access.begin(), access.end(), t + 6)) << "access bits kept";
    // Key A may not touch this trailer at all.
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kTransport, kUid), Result::Ok);
    EXPECT_EQ(card.Write(7, Trailer(kCustomer, { 0xFF, 0x07, 0x80 }, kCustomer)), Result::Refused);
}

TEST(MifareClassic, BrokenAccessBitsBlockTheSector)
{
    MifareClassic1K card = CardWithSector1(Trailer(kCustomer, { 0xFF, 0x07, 0x81 }, kTransport));
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kCustomer, kUid), Result::Ok);
    Block b;
    EXPECT_EQ(card.Read(4, b), Result::Refused);
    card.Select();
    ASSERT_EQ(card.Authenticate(KeyType::A, 4, kCustomer, kUid), Result::Ok);
    EXPECT_EQ(card.Write(7, Trailer(kTransport, { 0xFF, 0x07, 0x80 }, kTransport)), Result::Refused);
}

TEST(MifareClassic, DumpRoundTripsAndBadDumpsAreRefused)
{
    const std::string dir = std::filesystem::temp_directory_path() / ("cardsim-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    MifareClassic1K card = CardWithSector1(Trailer(kCustomer, { 0xFF, 0x07, 0x80 }, kTransport));
    std::string error;
    ASSERT_TRUE(card.Save(dir + "/card.mfd", error)) << error;
    EXPECT_EQ(std::filesystem::file_size(dir + "/card.mfd"), kDumpSize);
    const auto loaded = MifareClassic1K::Load(dir + "/card.mfd", error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->Memory(), card.Memory());

    std::vector<uint8_t> bytes(card.Memory().begin(), card.Memory().end());
    EXPECT_FALSE(MifareClassic1K::FromDump(std::span(bytes).first(1023)));
    bytes[4] ^= 1;
    EXPECT_FALSE(MifareClassic1K::FromDump(bytes)) << "wrong BCC";
    EXPECT_FALSE(MifareClassic1K::Load(dir + "/missing.mfd", error));
    EXPECT_FALSE(error.empty());
    std::filesystem::remove_all(dir);
}
