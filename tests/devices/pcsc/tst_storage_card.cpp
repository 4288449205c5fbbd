// The storage-card commands as bytes: the forms of LOAD KEYS, what the status
// words mean to the reader library, and which ATRs name a MIFARE Classic card.
#include "devices/iccrf/iccrf_ext.h"
#include "devices/pcsc/StorageCard.h"

#include <gtest/gtest.h>

using namespace pcsc;

TEST(StorageCard, LoadKeysAndAuthenticateNameTheSameKeyInEachForm)
{
    const std::array<uint8_t, 6> key { 1, 2, 3, 4, 5, 6 };
    struct Case
    {
        KeyForm Form;
        bool KeyB;
        uint8_t Number;
    };
    for (const Case &c : { Case { KeyForm::Slot00, false, 0x00 }, Case { KeyForm::Slot20, true, 0x20 },
             Case { KeyForm::KeyType, false, 0x60 }, Case { KeyForm::KeyType, true, 0x61 } }) {
        EXPECT_EQ(LoadKey(c.Form, c.KeyB, key), (Apdu { 0xFF, 0x82, 0x00, c.Number, 0x06, 1, 2, 3, 4, 5, 6 }));
        EXPECT_EQ(Authenticate(c.Form, c.KeyB, 0x1B),
            (Apdu { 0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x1B, uint8_t(c.KeyB ? 0x61 : 0x60), c.Number }));
    }
    EXPECT_EQ(ReadBinary(9), (Apdu { 0xFF, 0xB0, 0x00, 0x09, 0x10 }));
    EXPECT_EQ(GetUid(), (Apdu { 0xFF, 0xCA, 0x00, 0x00, 0x00 }));
}

TEST(StorageCard, StatusWordsMapToTheLibrarysCodes)
{
    EXPECT_EQ(StatusWord(std::vector<uint8_t> { 0x11, 0x90, 0x00 }), kSwOk);
    EXPECT_EQ(StatusWord(std::vector<uint8_t> { 0x63 }), 0) << "too short to hold one";
    EXPECT_EQ(CardResult(kSwOk), ICCRF_OK);
    EXPECT_EQ(CardResult(kSwAuthFailed), ICCRF_EAUTH);
    for (uint16_t sw : { kSwNotAuthenticated, kSwNoSuchBlock, kSwNotAllowed, uint16_t { 0x6F00 }, uint16_t { 0 } })
        EXPECT_EQ(CardResult(sw), ICCRF_ECARD) << std::hex << sw;
}

TEST(StorageCard, OnlyAStorageCardAtrOfAMifareClassicCounts)
{
    const std::vector<uint8_t> classic1K = StorageCardAtr(kStandardIso14443A3, kCardMifare1K);
    EXPECT_EQ(classic1K,
        (std::vector<uint8_t> { 0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00, 0x03, 0x06, 0x03, 0x00,
            0x01, 0x00, 0x00, 0x00, 0x00, 0x6A }));
    EXPECT_TRUE(IsMifareClassicAtr(classic1K));
    EXPECT_TRUE(IsMifareClassicAtr(StorageCardAtr(kStandardIso14443A3, 0x0002))) << "4K";
    EXPECT_TRUE(IsMifareClassicAtr(StorageCardAtr(kStandardIso14443A3, 0x0026))) << "Mini";
    EXPECT_FALSE(IsMifareClassicAtr(StorageCardAtr(kStandardIso14443A3, 0x0003))) << "Ultralight";
    EXPECT_FALSE(IsMifareClassicAtr(StorageCardAtr(0x11, 0x003B))) << "FeliCa";
    EXPECT_FALSE(IsMifareClassicAtr(std::vector<uint8_t> { 0x3B, 0x80, 0x80, 0x01, 0x01 })) << "ISO 14443-4";
    std::vector<uint8_t> cut = classic1K;
    cut.pop_back();
    EXPECT_FALSE(IsMifareClassicAtr(cut));
}
