/*
 * Checks the small helpers for hex digits and hex text, blanks and byte tails, message boxes and
 * the key file. Most tests walk a table of inputs and expected results, so a new case is usually
 * one more row. The message tests install a hook that records each box instead of showing it; one
 * test first answers real modal boxes with key presses from a timer. The key file test works on
 * the global DesKey, which it clears before each load from a table row.
 */
#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

TEST(HexCharValue, DigitsAndCapitalsOnly)
{
    // Where char is signed, '\xB7' is a negative number, so this row also covers input below '\0'.
    const std::pair<char, int32_t> cases[] = { { '0', 0 }, { '9', 9 }, { 'A', 10 }, { 'F', 15 }, { 'a', -1 },
        { 'f', -1 }, { 'G', -1 }, { ' ', -1 }, { '\0', -1 }, { '\xB7', -1 } };
    for (auto [c, v] : cases)
        EXPECT_EQ(HexCharValue(c), v) << int(c);
    EXPECT_EQ(static_cast<uint32_t>(HexCharValue('g')), 0xFFFFFFFFu);
}

TEST(HexDigitValue, DigitsInEitherCase)
{
    // '/', ':', '@', '`', 'G' and 'g' lie just outside the accepted ranges and catch bounds that
    // are off by one. The last three must not pass when cut to their low byte: 0x0661 would become
    // 0x61, 'a', and 0x0130 would become 0x30, '0'.
    const std::pair<QChar, int32_t> cases[] = { { u'0', 0 }, { u'9', 9 }, { u'A', 10 }, { u'F', 15 }, { u'a', 10 },
        { u'f', 15 }, { u'G', -1 }, { u'g', -1 }, { u' ', -1 }, { u'/', -1 }, { u':', -1 }, { u'@', -1 }, { u'`', -1 },
        { QChar(0xFF21), -1 }, { QChar(0x0661), -1 }, { QChar(0x0130), -1 } };
    for (auto [c, v] : cases)
        EXPECT_EQ(HexDigitValue(c), v) << int(c.unicode());
}

TEST(HexByteText, UpperCasePairsAndTheCardNumber)
{
    const uint8_t bytes[] = { 0xDE, 0xAD, 0x0B, 0x00 };
    EXPECT_EQ(HexByteText(bytes, 4), QStringLiteral("DE AD 0B 00"));
    EXPECT_EQ(HexByteText(bytes, 4, QString()), QStringLiteral("DEAD0B00"));
    EXPECT_EQ(HexByteText(bytes, 0), QString());
    EXPECT_EQ(CardNumberText(0x000102), QStringLiteral("00 01 02"));
    EXPECT_EQ(CardNumberText(0xABCDEF), QStringLiteral("AB CD EF"));
    // Only the low 24 bits count, so the leading 01 is dropped.
    EXPECT_EQ(CardNumberText(0x01FFFFFF), QStringLiteral("FF FF FF")) << "three bytes";
}

TEST(RemoveSpaces, DeletesBlanksKeepsOtherControlCharacters)
{
    // A tab next to other characters stays, even at the end (" F F \t" gives "FF\t"), but text of
    // nothing but tabs and spaces comes out empty.
    const std::pair<QByteArray, QByteArray> cases[] = {
        { "00 00", "0000" },
        { "   ", "" },
        { "\t ", "" },
        { "1\t2", "1\t2" },
        { " F F \t", "FF\t" },
        { "", "" },
    };
    for (const auto &[in, out] : cases) {
        QByteArray t = in;
        RemoveSpaces(t);
        EXPECT_EQ(t, out) << in.toStdString();
    }
}

TEST(RightChars, LastCountBytes)
{
    // A trailing blank counts as a byte ("12 " gives "2 "), yet text of blanks alone gives
    // nothing. A count of zero or less gives nothing, and one beyond the length gives the whole
    // text.
    const std::tuple<QByteArray, int32_t, QByteArray> cases[] = {
        { "0012", 2, "12" },
        { "005", 2, "05" },
        { "7", 2, "7" },
        { "12 ", 2, "2 " },
        { "   ", 2, "" },
        { "0012", 0, "" },
        { "0012", -1, "" },
        { "0012", 9, "0012" },
    };
    for (const auto &[in, n, out] : cases)
        EXPECT_EQ(RightChars(in, n), out) << in.toStdString() << " " << n;
}

namespace {
// Stands in for the real message box while it lives. The hook keeps a pointer to this object, so
// it must not be copied or moved, and the destructor has to take the hook out.
struct Boxes
{
    std::vector<TMessageBoxCall> calls;
    // Read at the moment of each call, so a test can change it between two questions.
    int32_t answer = IDOK;
    Boxes()
    {
        SetMessageBoxHook([this](const TMessageBoxCall &c) {
            calls.push_back(c);
            return answer;
        });
    }
    ~Boxes() { SetMessageBoxHook({}); }
};
} // namespace

TEST(MessageHelpers, CaptionsIconsButtonsAndAnswers)
{
    Boxes boxes;
    QWidget owner;
    EXPECT_EQ(MsgHint(&owner, QStringLiteral("h")), IDOK);
    EXPECT_EQ(MsgError(&owner, QStringLiteral("e")), IDOK);
    boxes.answer = IDNO;
    EXPECT_EQ(MsgConfirm(&owner, QStringLiteral("c")), IDNO);
    boxes.answer = IDYES;
    EXPECT_EQ(MsgConfirm(&owner, QStringLiteral("c")), IDYES);
    ASSERT_EQ(boxes.calls.size(), 4u);
    EXPECT_EQ(boxes.calls[0].Caption, QStringLiteral("提示"));
    EXPECT_EQ(boxes.calls[0].Type, uint32_t(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(boxes.calls[1].Caption, QStringLiteral("错误"));
    EXPECT_EQ(boxes.calls[1].Type, uint32_t(MB_OK | MB_ICONHAND));
    EXPECT_EQ(boxes.calls[2].Caption, QStringLiteral("确认"));
    EXPECT_EQ(boxes.calls[2].Type, uint32_t(MB_YESNO | MB_ICONQUESTION));
    for (const auto &c : boxes.calls)
        EXPECT_EQ(c.Owner, &owner);
}

namespace {

// The real box, answered with one key once it is shown.
int32_t answeredByKey(const std::function<int32_t()> &ask, Qt::Key key)
{
    // ask() blocks in the event loop of the box, so the key has to come from a timer that fires
    // inside that loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&poll, key] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        // Stopped before the key is sent, so that a later tick cannot press it again.
        poll.stop();
        // The focused widget gets the key, as it would from a keyboard; the box itself is the
        // fallback when nothing has the focus.
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, key);
    });
    poll.start(10);
    return ask();
}

} // namespace

TEST(MessageHelpers, EnterOrSpaceAloneAnswersNoWhereNoIsTheDefault)
{
    QWidget owner;
    owner.show();
    const auto confirm = [&owner] { return MsgConfirm(&owner, QStringLiteral("c")); };
    const auto careful = [&owner] { return MsgConfirmDefaultNo(&owner, QStringLiteral("c")); };
    // The database dialog's question keeps 是 as its default.
    EXPECT_EQ(answeredByKey(confirm, Qt::Key_Return), IDYES);
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space })
        EXPECT_EQ(answeredByKey(careful, key), IDNO) << key;
    EXPECT_EQ(answeredByKey(careful, Qt::Key_Y), IDYES); // 是(&Y)

    // Created only now, because the hook would have kept the real boxes above from being shown.
    Boxes boxes;
    MsgConfirmDefaultNo(&owner, QStringLiteral("c"));
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Caption, QStringLiteral("确认"));
    EXPECT_EQ(boxes.calls[0].Type, uint32_t(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
}

TEST(MessageHelpers, TextIsCutTo255BytesWithoutSplittingACharacter)
{
    Boxes boxes;
    MsgError(nullptr, QString(300, u'x'));
    MsgError(nullptr, QStringLiteral("x") + QString(200, u'错')); // 1 + 400 bytes
    ASSERT_EQ(boxes.calls.size(), 2u);
    EXPECT_EQ(boxes.calls[0].Text, QString(255, u'x'));
    EXPECT_EQ(ToAnsi(boxes.calls[1].Text).size(), 255);
    // Each 错 takes two bytes, so 1 + 127 * 2 = 255 fills the limit exactly with whole characters.
    EXPECT_EQ(boxes.calls[1].Text, QStringLiteral("x") + QString(127, u'错'));
}

TEST(DesKeyFile, SixteenHexDigitsOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QLatin1String(DesKeyFileName));
    auto write = [&](const QByteArray &data) {
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(data);
    };
    DesKey = {};
    EXPECT_FALSE(LoadDesKey(path)); // missing
    // Blanks and line ends may follow the digits but not precede them. The limit is met at 16 + 48
    // = 64 bytes and passed at 16 + 49 = 65.
    const std::pair<QByteArray, bool> cases[] = {
        { "0123456789ABCDEF", true },
        { "0123456789abcdef\r\n", true },
        { "0123456789ABCDE", false },
        { "0123456789ABCDEG", false },
        { "0123456789ABCDEF0", false },
        { " 0123456789ABCDEF", false },
        { "0123456789ABCDEF x", false },
        // At most 64 bytes in all, trailing blanks included.
        { "0123456789ABCDEF" + QByteArray(48, ' '), true },
        { "0123456789ABCDEF" + QByteArray(49, ' '), false },
    };
    for (const auto &[data, ok] : cases) {
        DesKey = {};
        write(data);
        EXPECT_EQ(LoadDesKey(path), ok) << data.toStdString();
        const std::array<uint8_t, 8> expected { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };
        // DesKey was cleared for this row, so a key loaded by an earlier row cannot pass for this
        // one's.
        EXPECT_EQ(DesKey == expected, ok);
    }
    // A FIFO in its place is refused at once, not waited on.
    QFile::remove(path);
    // No writer opens this FIFO, so an ordinary blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_FALSE(LoadDesKey(path));
}
