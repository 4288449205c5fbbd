/*
 * Pins the conversion helpers to exact values: numbers from text, folder names, variants,
 * day-count dates and text in the GBK code page. Each test stands alone, so they can run in any
 * order.
 */
#include "platform/core/AnsiString.h"
#include "platform/core/SysUtils.h"

#include <gtest/gtest.h>

#include <optional>

TEST(StrToInt, ReadsTheClassicNumberForms)
{
    struct Case
    {
        const char *text;
        std::optional<int32_t> value;
    };
    // Hex input may fill all 32 bits, so 0xFFFFFFFF reads as -1, while decimal stops at
    // 2147483647. Blanks are taken before the number but not after it.
    const Case cases[] = {
        { "2", 2 },
        { "0x02", 2 },
        { "0X1f", 31 },
        { "$1F", 31 },
        { "x10", 16 },
        { "  12", 12 },
        { "+7", 7 },
        { "-5", -5 },
        { "-$10", -16 },
        { "2147483647", 2147483647 },
        { "-2147483648", INT32_MIN },
        { "0xFFFFFFFF", -1 },
        { "2147483648", std::nullopt },
        { "0x100000000", std::nullopt },
        { "two", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "12 ", std::nullopt },
        { "12a", std::nullopt },
        { "0x", std::nullopt },
        { "-", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.text)), c.value) << c.text;
    // The same bad text that gives an empty optional above raises an exception here.
    EXPECT_THROW(StrToInt(QStringLiteral("two")), EConvertError);
}

TEST(ExtractFileDir, CutsBeforeTheLastDelimiter)
{
    EXPECT_EQ(ExtractFileDir(QStringLiteral("/opt/cards/varnel")), QStringLiteral("/opt/cards"));
    // The root keeps its slash, as cutting it would leave an empty name.
    EXPECT_EQ(ExtractFileDir(QStringLiteral("/varnel")), QStringLiteral("/"));
}

TEST(Variant, ConvertsToIntegerAndText)
{
    EXPECT_EQ(VarToInt(TVariant {}), 0);
    EXPECT_EQ(VarToStr(TVariant {}), QString());
    EXPECT_EQ(VarToInt(TVariant { QStringLiteral("0x10") }), 16);
    EXPECT_EQ(VarToInt(TVariant { 2.5 }), 2); // rounds half to even
    EXPECT_EQ(VarToInt(TVariant { true }), -1);
    EXPECT_EQ(VarToStr(TVariant { int32_t(-3) }), QStringLiteral("-3"));
    EXPECT_THROW(VarToInt(TVariant { QStringLiteral("x y") }), EConvertError);
    // 1e12 does not fit in 32 bits and must raise an error, not wrap round.
    EXPECT_THROW(VarToInt(TVariant { 1e12 }), EConvertError);
}

TEST(DateTime, CountsDaysFrom1899)
{
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and noon adds a half.
    const QDateTime noon(QDate(1900, 1, 1), QTime(12, 0)); // local time
    EXPECT_DOUBLE_EQ(DateTimeFromQt(noon).Value, 2.5);
    EXPECT_EQ(DateTimeToQt(TDateTime { 2.5 }), noon);
}

TEST(AnsiString, RoundTripsChineseThroughGbk)
{
    const QString text = QStringLiteral("发管理卡成功！");
    const QByteArray gbk = ToAnsi(text);
    EXPECT_EQ(gbk.size(), 14); // two bytes per character
    EXPECT_EQ(gbk.left(2), QByteArray("\xB7\xA2"));
    EXPECT_EQ(FromAnsi(gbk), text);
    EXPECT_EQ(ToAnsi(QStringLiteral("a\u20ACb")).size(), 3); // the euro sign is one byte in the code page
    // The emoji takes two UTF-16 units in the string but must give one question mark, not two.
    EXPECT_EQ(ToAnsi(QStringLiteral("a\U0001F600b")), QByteArray("a?b"));
}
