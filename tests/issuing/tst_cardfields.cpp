#include "issuing/CardFields.h"
#include "issuing/KeyFile.h"
#include "issuing/PortFailure.h"

#include "devices/iccrf/iccrf_ext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char Backspace = 8;

// Types the keys one after another into a field, starting with a caret
// or selection at selStart, and gives every state in between.
std::vector<TFieldEdit> typeInto(QString text, int selStart, const std::string &keys)
{
    std::vector<TFieldEdit> states;
    int caret = selStart;
    for (char key : keys) {
        const auto edit = OverwriteFieldKey(text, caret, QChar(key));
        EXPECT_TRUE(edit.has_value());
        text = edit->Text;
        caret = edit->Caret;
        states.push_back(*edit);
    }
    return states;
}

TEST(OverwriteFieldKeyTest, TypingWalksOverTheBlanks)
{
    EXPECT_EQ(typeInto("00 00", 0, "12345"),
        (std::vector<TFieldEdit> { { "10 00", 1 }, { "12 00", 3 }, { "12 30", 4 }, { "12 34", 5 }, { "12 34", 5 } }));
    // Before the blank: the digit skips it.
    EXPECT_EQ(typeInto("12 34", 2, "5"), (std::vector<TFieldEdit> { { "12 54", 4 } }));
    // A selection collapses to its left end; one character is replaced.
    EXPECT_EQ(typeInto("12 34", 3, "9"), (std::vector<TFieldEdit> { { "12 94", 4 } }));
    // Lower-case digits go in as typed; the field's case style shows them upper.
    EXPECT_EQ(typeInto("FF", 0, "ab"), (std::vector<TFieldEdit> { { "aF", 1 }, { "ab", 2 } }));
}

TEST(OverwriteFieldKeyTest, BackspaceZeroesAndStepsOverBlanksOnItsOwnPress)
{
    const std::string backspaces(6, Backspace);
    EXPECT_EQ(typeInto("12 34", 5, backspaces),
        (std::vector<TFieldEdit> {
            { "12 30", 4 }, { "12 00", 3 }, { "12 00", 2 }, { "10 00", 1 }, { "00 00", 0 }, { "00 00", 0 } }));
}

TEST(OverwriteFieldKeyTest, OtherCharactersAndEmptyFieldsChangeNothing)
{
    for (char key : std::string(" GZz.-\r\x1b\x16")) {
        const auto edit = OverwriteFieldKey("12 34", 3, QChar(key));
        ASSERT_TRUE(edit.has_value()) << key;
        EXPECT_EQ(*edit, (TFieldEdit { "12 34", 3 })) << int(key);
    }
    EXPECT_FALSE(OverwriteFieldKey("", 0, QChar('1')).has_value());
    EXPECT_FALSE(OverwriteFieldKey("", 0, QChar(Backspace)).has_value());
}

// The edit menu's commands keep a field's layout: cutting zeroes the
// selected digits, pasting writes over the field as typing does.
TEST(FieldCommandTest, CutAndPasteKeepTheLayout)
{
    struct Case
    {
        const char *text;
        int selStart, selLength;
        const char *pasted; // nullptr: cut or delete
        TFieldEdit result;
    };
    const Case cases[] = {
        { "FF FF FF", 0, 8, nullptr, { "00 00 00", 0 } },
        { "12 34 56", 1, 3, nullptr, { "10 04 56", 1 } },
        // Nothing selected: nothing cut, and an empty paste changes nothing.
        { "12 34", 2, 0, nullptr, { "12 34", 2 } },
        { "12 34", 1, 0, nullptr, { "12 34", 1 } },
        { "FF FF", 0, 0, "", { "FF FF", 0 } },
        // A paste over the whole field: the rest of it reads 0.
        { "FF FF FF", 0, 8, "12", { "12 00 00", 3 } },
        // At the caret, over what is there, hopping the blanks; the field's end stops it.
        { "FF FF FF", 0, 0, "12", { "12 FF FF", 3 } },
        { "FF FF FF", 2, 0, "123", { "FF 12 3F", 7 } },
        { "FF FF FF", 6, 0, "1234", { "FF FF 12", 8 } },
        // Its blanks and line breaks are dropped; what is no hex digit stays.
        { "00 00 00", 0, 0, "1 2\t3\n", { "12 30 00", 4 } },
        { "FF FF FF", 0, 8, "GH IJ KL", { "GH IJ KL", 8 } },
        { "01", 0, 2, "", { "00", 0 } },
    };
    for (const Case &c : cases) {
        const auto edit = c.pasted ? PasteIntoField(c.text, c.selStart, c.selLength, QString::fromUtf8(c.pasted))
                                   : ClearFieldSelection(c.text, c.selStart, c.selLength);
        ASSERT_TRUE(edit.has_value()) << c.text;
        EXPECT_EQ(*edit, c.result) << c.text << " " << c.selStart << "+" << c.selLength << " "
                                   << (c.pasted ? c.pasted : "(cut)") << " -> " << edit->Text.toStdString();
    }
    EXPECT_FALSE(ClearFieldSelection("", 0, 0).has_value());
    EXPECT_FALSE(PasteIntoField("", 0, 0, "12").has_value());
}

TEST(OverwriteFieldKeyTest, FieldsShortenedByPastingStillKeepTheirLength)
{
    EXPECT_EQ(typeInto("1 ", 1, "5"), (std::vector<TFieldEdit> { { "1 ", 2 } }));
    EXPECT_EQ(typeInto(" ", 0, std::string(1, Backspace) + "7"), (std::vector<TFieldEdit> { { " ", 0 }, { " ", 1 } }));
}

std::array<QByteArray, CardFieldCount> initialFields()
{
    return { "01", "00 00", "FF FF FF", "FF FF FF FF", "FF", "AA" };
}

TEST(PackCardFieldsTest, InitialTexts)
{
    const TCardPacking p = PackCardFields(initialFields());
    ASSERT_EQ(p.Status, TCardPackStatus::Ok);
    EXPECT_EQ(p.Card.Version, 0x01);
    EXPECT_EQ(p.Card.UnitCode, (std::array<uint8_t, 3> { 0, 0, 0 }));
    EXPECT_EQ(p.Card.CardNo, (1 << 24) - 1);
    EXPECT_EQ(p.Card.PersonId, (std::array<uint8_t, 4> { 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(p.Card.SubCode, 0xFF);
    EXPECT_EQ(p.Card.FuncAttr, 0xAA);
}

TEST(PackCardFieldsTest, BytesInTextOrderWithBlanksAnywhere)
{
    struct Case
    {
        const char *unit, *cardNo, *personId;
        std::array<uint8_t, 3> unitCode;
        int32_t number;
        std::array<uint8_t, 4> id;
    };
    const Case cases[] = {
        { "12 34", "00 01 02", "01 02 03 04", { 0x12, 0x34, 0 }, 258, { 1, 2, 3, 4 } },
        { "1234", "0001 02", " 0 10203 04", { 0x12, 0x34, 0 }, 258, { 1, 2, 3, 4 } },
        { "AB CD EF", "12 34 56 78", "FE DC BA 98 76", { 0xAB, 0xCD, 0 }, 0x123456, { 0xFE, 0xDC, 0xBA, 0x98 } },
    };
    for (const Case &c : cases) {
        auto fields = initialFields();
        fields[1] = c.unit;
        fields[2] = c.cardNo;
        fields[3] = c.personId;
        const TCardPacking p = PackCardFields(fields);
        ASSERT_EQ(p.Status, TCardPackStatus::Ok) << c.cardNo;
        EXPECT_EQ(p.Card.UnitCode, c.unitCode) << c.unit;
        EXPECT_EQ(p.Card.CardNo, c.number) << c.cardNo;
        EXPECT_EQ(p.Card.PersonId, c.id) << c.personId;
    }
}

TEST(PackCardFieldsTest, PairArithmeticCountsANonDigitAsAllBitsSet)
{
    EXPECT_EQ(HexPairByte('5', 'G'), 0x5F);
    EXPECT_EQ(HexPairByte('G', '5'), 0xF5);
    EXPECT_EQ(HexPairByte('a', '1'), 0xF1); // lower case is no digit here
}

TEST(PackCardFieldsTest, AnythingButHexDigitsAndBlanksIsRefusedAndNamed)
{
    struct Case
    {
        int field;
        QByteArray text;
    };
    const Case cases[] = {
        { 2, "GH IJ KL" }, // pasted letters: once packed as FF FF FF
        { 0, "?3" }, { 2, "00 00 1x" }, { 3, "FF FF FF FF\t" }, // a tab stays after the blanks go
        { 1, "12\t34" }, { 5, "a1" }, // the fields hold upper case; lower case came from elsewhere
        { 4, "\xb0\xa1" }, // a Chinese character in GBK
        { 3, "FF FF FF FF-" }, // also after the digits the field needs
    };
    for (const Case &c : cases) {
        auto fields = initialFields();
        fields[c.field] = c.text;
        const TCardPacking p = PackCardFields(fields);
        EXPECT_EQ(p.Status, TCardPackStatus::NonHexField) << c.text.toStdString();
        EXPECT_EQ(p.Field, c.field) << c.text.toStdString();
        EXPECT_EQ(
            CardFieldRefusal(p), CardFieldNames[c.field] + QStringLiteral("只能含十六进制数字（0~9，A~F）和空格！"))
            << c.text.toStdString();
    }
    // A short field is named with the digits it needs; a card or an empty
    // field has nothing to say.
    auto fields = initialFields();
    fields[2] = "FF F";
    EXPECT_EQ(CardFieldRefusal(PackCardFields(fields)), QStringLiteral("卡号不足6位十六进制数字！"));
    EXPECT_TRUE(CardFieldRefusal(PackCardFields(initialFields())).isEmpty());
    fields[2].clear();
    EXPECT_TRUE(CardFieldRefusal(PackCardFields(fields)).isEmpty());
    // A refusal that names no field of the six says nothing.
    for (const int field : { -1, int(CardFieldCount) }) {
        TCardPacking outside;
        outside.Status = TCardPackStatus::ShortField;
        outside.Field = field;
        EXPECT_TRUE(CardFieldRefusal(outside).isEmpty()) << field;
    }
}

TEST(PackCardFieldsTest, EmptyOrShortFieldEndsThePacking)
{
    for (int field = 0; field < CardFieldCount; ++field) {
        auto fields = initialFields();
        fields[field].clear();
        TCardPacking p = PackCardFields(fields);
        EXPECT_EQ(p.Status, TCardPackStatus::EmptyField);
        EXPECT_EQ(p.Field, field);

        fields = initialFields();
        fields[field].chop(1); // one digit short, as after a cut
        p = PackCardFields(fields);
        EXPECT_EQ(p.Status, TCardPackStatus::ShortField);
        EXPECT_EQ(p.Field, field);

        fields[field] = "   "; // blanks only
        EXPECT_EQ(PackCardFields(fields).Status, TCardPackStatus::ShortField);
    }
    // The first field in window order decides.
    auto fields = initialFields();
    fields[2] = "F";
    fields[4].clear();
    EXPECT_EQ(PackCardFields(fields).Field, 2);
}

TEST(ConverterTest, DecimalToEvenHexDigits)
{
    struct Case
    {
        const char *text;
        const char *hex;
    };
    const Case cases[] = {
        { "0", "00" },
        { "255", "FF" },
        { "256", "0100" },
        { "65536", "010000" },
        { "214748364", "0CCCCCCC" },
        { "2147483647", "7FFFFFFF" },
        { "  12", "0C" },
        { "+7", "07" },
        { "-1", "FFFFFFFF" },
        { "-256", "FFFFFF00" },
        { "-2147483648", "80000000" },
    };
    for (const Case &c : cases) {
        const auto value = DecimalToInt32(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(EvenHexDigits(*value), c.hex) << c.text;
    }
    for (const char *bad : { "2147483648", "-2147483649", "99999999999", "", "-", "12 ", "1a", "$FF", "0x10" })
        EXPECT_FALSE(DecimalToInt32(bad).has_value()) << bad;
}

TEST(KeyFileTest, KeyEntryNames)
{
    EXPECT_EQ(KeyEntryName(0), "S00");
    EXPECT_EQ(KeyEntryName(3), "S03");
    EXPECT_EQ(KeyEntryName(12), "S12");
    EXPECT_EQ(KeyEntryName(20), "S20");
    EXPECT_EQ(KeyEntryName(123), "S23");
}

TEST(KeyFileTest, KeyBlockFromHex)
{
    using Block = std::array<uint8_t, 8>;
    EXPECT_EQ(KeyBlockFromHex("0123456789ABCDEF"), (Block { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF }));
    // Digits after the 16th are ignored.
    EXPECT_EQ(KeyBlockFromHex("0123456789ABCDEF12"), KeyBlockFromHex("0123456789ABCDEF"));
    // The second digit is not masked: a lower-case letter there makes the byte FF;
    // in the first place it makes the high half F.
    EXPECT_EQ(KeyBlockFromHex("0a23456789ABCDEF"), (Block { 0xFF, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF }));
    EXPECT_EQ(KeyBlockFromHex("a123456789abcdef"), (Block { 0xF1, 0x23, 0x45, 0x67, 0x89, 0xFF, 0xFF, 0xFF }));
    EXPECT_FALSE(KeyBlockFromHex("0123456789ABCDE").has_value());
    EXPECT_FALSE(KeyBlockFromHex("").has_value());
}

TEST(KeyFileTest, PinFromPlainBlock)
{
    const rfic::SectorPin pin = PinFromPlainBlock(9, { 0x12, 0x3A, 0xBF, '7', 'F', '0', '8', 0x99 });
    EXPECT_EQ(pin.Sector, 9);
    EXPECT_EQ(pin.Digits, (std::array<uint8_t, 6> { 1, 2, 3, 0xA, 0xB, 0xF }));
    EXPECT_EQ(pin.Byte1, 0x7F);
    EXPECT_EQ(pin.Byte2, 0x08);
    // Characters that are no digits: -1 in the high place gives F, in the low place FF.
    EXPECT_EQ(PinFromPlainBlock(0, { 0, 0, 0, 'x', '1', '1', 'x', 0 }).Byte1, 0xF1);
    EXPECT_EQ(PinFromPlainBlock(0, { 0, 0, 0, 'x', '1', '1', 'x', 0 }).Byte2, 0xFF);
}

} // namespace

// What the operator is told when the port does not open, by the reader
// library's reason, and when an open reader stops answering.
TEST(PortFailureTexts, SayWhatToDo)
{
    const struct
    {
        int32_t Result;
        QString Text;
    } cases[] = {
        { ICCRF_EBUSY, QStringLiteral("打开通讯口失败！\n通讯口正被其他程序使用，请先在那个程序中关闭它。") },
        { ICCRF_EACCES,
            QStringLiteral("打开通讯口失败！\n无权打开通讯口的设备：请把登录用户加入设备的组（串口通常为 "
                           "dialout），然后重新登录。") },
        { 0, QStringLiteral("打开通讯口失败！") },
        { -1, QStringLiteral("打开通讯口失败！") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortOpenFailureText(c.Result), c.Text) << c.Result;
    EXPECT_EQ(
        ReaderLostText(), QStringLiteral("读卡器没有应答，通讯口已关闭。\n请检查读卡器及其连线，再按“打开通讯口”。"));
}
