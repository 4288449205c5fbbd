// The main window offscreen, against a recording stand-in for the reader and
// card libraries of each test's own.
#include "EventLoopProbe.h"
#include "FakeDevices.h"
#include "WaitUntilIdle.h"

#include "issuing/Main.h"
#include "journal/Journal.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharevar.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Box
{
    QString Text, Caption;
    uint32_t Type;
    bool WindowVisible; // whether the main window was already on screen
};

constexpr std::array<uint8_t, 8> TestDesKey { 0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE };

// A key entry whose decrypted block holds the key digits 1..6 in bytes 0-2
// and the given characters as the two ASCII digit pairs.
QByteArray keyEntry(uint8_t digits12, uint8_t digits34, uint8_t digits56, const char pins[4])
{
    const std::array<uint8_t, 8> plain { digits12, digits34, digits56, uint8_t(pins[0]), uint8_t(pins[1]),
        uint8_t(pins[2]), uint8_t(pins[3]), 0 };
    const auto cipher = FakeDesBlock(plain, TestDesKey);
    return QByteArray(reinterpret_cast<const char *>(cipher.data()), 8).toHex().toUpper();
}

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppPath = m_dir.path();
        ActiveIniFile.clear();
        ReaderInfo.CommPort = 2;
        ReaderInfo.Baud = 115200;
        ReaderInfo.ReaderHandle = 0;
        DesKey = TestDesKey;
        Application->SetTitle(QStringLiteral("Varnel"));
        SetMessageBoxHook([this](const TMessageBoxCall &call) {
            m_boxes.push_back({ call.Text, call.Caption, call.Type, m_form && m_form->isVisible() });
            return IDOK;
        });
    }

    void TearDown() override
    {
        SetMessageBoxHook({});
        delete m_form;
        ReaderInfo.ReaderHandle = 0;
        ActiveIniFile.clear();
        JournalConfig = {};
    }

    void writeKeyFile(const QByteArray &text)
    {
        QFile file(m_dir.filePath(QStringLiteral("key.dtu")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Shows the window as start-up does, focused and active; the boxes of
    // the key file loading are forgotten unless keepBoxes.
    TFrmMain *show(bool keepBoxes = false)
    {
        m_form = NewForm<TFrmMain>(ProcessContext(m_fake));
        m_form->show();
        m_form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_form));
        if (!keepBoxes)
            m_boxes.clear();
        return m_form;
    }

    TFrmMain *openPort()
    {
        TFrmMain *f = show();
        PressPort(f);
        EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the port's busy cursor stayed";
        return f;
    }

    void type(TEdit *edit, const std::string &keys)
    {
        edit->setFocus();
        for (char c : keys) {
            if (c == '\b')
                QTest::keyClick(edit, Qt::Key_Backspace);
            else
                QTest::keyClick(edit, c);
        }
    }

    QTemporaryDir m_dir;
    FakeDevices m_fake; // outlives the window, which TearDown deletes
    std::vector<Box> m_boxes;
    QPointer<TFrmMain> m_form;
};

TEST_F(MainWindowTest, WindowAndControlsAsDesigned)
{
    TFrmMain *f = show();
    EXPECT_EQ(f->Caption(), QStringLiteral("Varnel"));
    EXPECT_EQ(f->size(), QSize(446, 285));
    EXPECT_EQ(f->palClient->size(), QSize(424, 225));
    // Not sizeable: the window system can neither resize nor maximise it.
    EXPECT_EQ(f->minimumSize(), QSize(446, 285));
    EXPECT_EQ(f->maximumSize(), QSize(446, 285));

    struct Field
    {
        TEdit *edit;
        const char *name, *text;
        int maxLength;
    };
    for (const Field &c : { Field { f->Edit2, "Edit2", "01", 2 }, Field { f->Edit3, "Edit3", "00 00", 5 },
             Field { f->Edit4, "Edit4", "FF FF FF", 8 }, Field { f->Edit5, "Edit5", "FF FF FF FF", 11 },
             Field { f->Edit6, "Edit6", "FF", 2 }, Field { f->Edit7, "Edit7", "AA", 2 } }) {
        EXPECT_EQ(f->findChild<TEdit *>(QLatin1String(c.name)), c.edit);
        EXPECT_EQ(c.edit->Text(), QLatin1String(c.text));
        EXPECT_EQ(c.edit->MaxLength(), c.maxLength);
        EXPECT_EQ(c.edit->CharCase(), TEditCharCase::ecUpperCase);
        EXPECT_TRUE(c.edit->isEnabled());
        EXPECT_EQ(c.edit->width(), 169);
        EXPECT_EQ(c.edit->height(), f->Edit2->height()) << c.name;
        EXPECT_EQ(c.edit->x(), f->Edit2->x()) << c.name;
        EXPECT_EQ(c.edit->font().family(), InstalledFamily(QStringLiteral("宋体")));
        EXPECT_EQ(c.edit->font().pixelSize(), 13);
        EXPECT_EQ(c.edit->palette().color(QPalette::Text), QColor(Qt::blue));
        EXPECT_TRUE(f->Bevel1->geometry().contains(c.edit->geometry())) << c.name;
    }
    EXPECT_EQ(f->SpinEdit1->Value(), 0);
    EXPECT_EQ(f->SpinEdit1->MaxValue(), 15);
    EXPECT_EQ(f->SpinEdit1->width(), 39);
    EXPECT_EQ(f->SpinEdit1->palette().color(QPalette::Text), QColor(Qt::blue));

    EXPECT_EQ(f->BitBtn4->Caption(), QStringLiteral("设置通讯口"));
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    EXPECT_EQ(f->btn_write->Caption(), QStringLiteral("写卡"));
    EXPECT_EQ(f->Button2->Caption(), QStringLiteral("调入密码文件"));
    EXPECT_EQ(f->BitBtn4->size(), QSize(105, 25));
    EXPECT_EQ(f->btn_write->size(), QSize(60, 25));
    EXPECT_FALSE(f->btn_write->isEnabled());
    EXPECT_TRUE(f->btn_write->Default());
    EXPECT_FALSE(f->Button2->isVisible());

    EXPECT_EQ(f->Edit1->Text(), "0");
    EXPECT_EQ(f->Edit1->MaxLength(), 10);
    EXPECT_EQ(f->Edit1->toolTip(), QStringLiteral("只能输入'0'~'9'!"));
    EXPECT_EQ(f->Edit8->Text(), "0");
    EXPECT_TRUE(f->Edit8->ReadOnly());
    EXPECT_EQ(f->Edit8->MaxLength(), 8);
    EXPECT_EQ(f->Edit8->palette().color(QPalette::Base), clScrollBar());
    EXPECT_EQ(f->Edit8->toolTip(), QStringLiteral("只能输入'0'~'9','a'~'f','A'~'F'!"));
    EXPECT_GE(f->Edit1->x(), f->Bevel1->geometry().right());
    // The converter, top to bottom: 10进制, Edit1, 16进制, Edit8, both edits 82 wide.
    EXPECT_EQ(f->Edit1->width(), 82);
    EXPECT_EQ(f->Edit8->width(), 82);
    EXPECT_LT(f->Label8->geometry().bottom(), f->Edit1->y());
    EXPECT_LT(f->Edit1->geometry().bottom(), f->Label9->y());
    EXPECT_LT(f->Label9->geometry().bottom(), f->Edit8->y());
    // 写卡 at the bevel's lower right, level with the seventh row.
    EXPECT_TRUE(f->Bevel1->geometry().contains(f->btn_write->geometry()));
    EXPECT_GT(f->btn_write->x(), f->Edit7->geometry().right());
    EXPECT_LE(std::abs(f->btn_write->geometry().center().y() - f->Edit7->geometry().center().y()), 2);

    QStringList labels;
    for (int i = 1; i <= 9; ++i)
        labels << f->findChild<TLabel *>(QStringLiteral("Label%1").arg(i))->Caption();
    EXPECT_EQ(labels,
        (QStringList {
            "扇区号   ", "版本号", "单位编码 ", "卡号", "个人身份码", "附属代码", "功能属性", "10进制", "16进制" }));

    // Tab order, the hidden Button2 and the disabled button left out.
    f->BitBtn4->setFocus();
    QStringList order;
    for (QWidget *w = f->BitBtn4; order.size() < 11; w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && w->focusPolicy() & Qt::TabFocus && w->parentWidget() == f->palClient)
            order << w->objectName();
    EXPECT_EQ(order,
        (QStringList { "BitBtn4", "Button1", "SpinEdit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8",
            "Edit1" }));
}

TEST_F(MainWindowTest, WithoutKeyFileTheErrorComesBeforeTheWindowAndThePortStillWorks)
{
    TFrmMain *f = show(true);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("指定的列表文件不存在！"));
    EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("错误"));
    EXPECT_FALSE(m_boxes[0].WindowVisible);
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(ActiveIniFile.isEmpty());
    EXPECT_EQ(f->SpinEdit1->Value(), 0);

    PressPort(f);
    PressWrite(f);
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_TRUE(m_fake.Pins.empty());
}

TEST_F(MainWindowTest, KeyFileGivesSectorAndKeyToTheCardLibrary)
{
    struct Case
    {
        const char *secnum;
        int shown;
        int32_t sector;
        const char *entry;
    };
    for (const Case &c : { Case { "3", 3, 3, "S03" }, Case { "12", 12, 12, "S12" }, Case { "20", 15, 20, "S20" },
             Case { "123", 15, 123, "S23" }, Case { "-1", 0, -1, "S-1" } }) {
        SCOPED_TRACE(c.secnum);
        m_fake = {};
        ActiveIniFile.clear();
        // Every sector gets a different key; only the named one may be used.
        QByteArray file = "[CUSTOMERINF]\r\nSECNUM=" + QByteArray(c.secnum) + "\r\n[CUSTOMERKEY]\r\n";
        for (const char *other : { "S03", "S12", "S20", "S23", "S15", "S-1" })
            if (qstrcmp(other, c.entry) != 0)
                file += QByteArray(other) + "=" + keyEntry(0xEE, 0xEE, 0xEE, "EEEE") + "\r\n";
        file += QByteArray(c.entry) + "=" + keyEntry(0x12, 0x3A, 0xBF, "7F08") + "\r\n";
        writeKeyFile(file);

        TFrmMain *f = show(true);
        EXPECT_TRUE(m_boxes.empty());
        EXPECT_EQ(ActiveIniFile, m_dir.filePath(QStringLiteral("key.dtu")));
        EXPECT_EQ(f->SpinEdit1->Value(), c.shown);
        ASSERT_EQ(m_fake.Pins.size(), 1u);
        EXPECT_EQ(m_fake.Pins[0].Sector, c.sector);
        EXPECT_EQ(m_fake.Pins[0].Byte1, 0x7F);
        EXPECT_EQ(m_fake.Pins[0].Byte2, 0x08);
        EXPECT_EQ(m_fake.Pins[0].Key, (std::array<uint8_t, 6> { 1, 2, 3, 0xA, 0xB, 0xF }));
        delete m_form;
    }
}

TEST_F(MainWindowTest, KeyEntryDigitsBeyondTheSixteenthAreIgnoredAndLowerCaseDecodesDifferently)
{
    const QByteArray entry = keyEntry(0x12, 0x3A, 0xBF, "7F08");
    ASSERT_NE(entry.toLower(), entry);
    writeKeyFile("[CUSTOMERINF]\nSECNUM=1\n[CUSTOMERKEY]\nS01=" + entry + "12\n");
    show();
    writeKeyFile("[CUSTOMERINF]\nSECNUM=1\n[CUSTOMERKEY]\nS01=" + entry.toLower() + "\n");
    delete m_form;
    ActiveIniFile.clear();
    show();
    ASSERT_EQ(m_fake.Pins.size(), 2u);
    EXPECT_EQ(m_fake.Pins[0].Key, (std::array<uint8_t, 6> { 1, 2, 3, 0xA, 0xB, 0xF }));
    EXPECT_EQ(m_fake.Pins[0].Byte1, 0x7F);
    EXPECT_NE(m_fake.Pins[1].Key, m_fake.Pins[0].Key);
}

TEST_F(MainWindowTest, SecnumThatIsNoNumberShowsTheConversionErrorUnderTheTitle)
{
    for (const char *secnum : { "abc", "" }) {
        writeKeyFile("[CUSTOMERINF]\nSECNUM=" + QByteArray(secnum) + "\n[CUSTOMERKEY]\nS00=0000000000000000\n");
        m_boxes.clear();
        ActiveIniFile.clear();
        TFrmMain *f = show(true);
        ASSERT_EQ(m_boxes.size(), 1u) << secnum;
        EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("Varnel"));
        EXPECT_TRUE(m_boxes[0].Text.contains(QLatin1String(secnum))) << m_boxes[0].Text.toStdString();
        EXPECT_FALSE(m_boxes[0].WindowVisible);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(ActiveIniFile, m_dir.filePath(QStringLiteral("key.dtu")));
        EXPECT_EQ(f->SpinEdit1->Value(), 0);
        EXPECT_TRUE(m_fake.Pins.empty());
        delete m_form;
    }
}

TEST_F(MainWindowTest, ShortOrMissingKeyEntryIsReportedAndNoKeyIsSet)
{
    for (const QByteArray &keys : { QByteArray("S02=0123456789ABCDE\n"), QByteArray("S03=0123456789ABCDEF\n") }) {
        writeKeyFile("[CUSTOMERINF]\nSECNUM=2\n[CUSTOMERKEY]\n" + keys);
        m_boxes.clear();
        show(true);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].Text, QStringLiteral("密码文件中S02的密钥不足16位十六进制数字！"));
        EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("错误"));
        EXPECT_TRUE(m_fake.Pins.empty());
        delete m_form;
    }
}

TEST_F(MainWindowTest, PortOpensAndClosesByTheButtonCaption)
{
    TFrmMain *f = show();
    ReaderInfo.CommPort = 4;
    ReaderInfo.Baud = 9600;
    PressPort(f);
    EXPECT_EQ(m_fake.Inits, (std::vector<std::pair<int32_t, int32_t>> { { 4, 9600 } }));
    EXPECT_EQ(ReaderInfo.ReaderHandle, 7);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    EXPECT_TRUE(f->btn_write->isEnabled());
    EXPECT_FALSE(f->BitBtn4->isEnabled());

    PressPort(f);
    EXPECT_EQ(m_fake.Exits, std::vector<int32_t> { 7 });
    EXPECT_EQ(ReaderInfo.ReaderHandle, 0);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    EXPECT_FALSE(f->btn_write->isEnabled());
    EXPECT_TRUE(f->BitBtn4->isEnabled());
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(MainWindowTest, FailedOpenIsReportedAndStaysClosed)
{
    TFrmMain *f = show();
    for (int32_t result : { 0, -3 }) {
        m_fake.InitResult = result;
        m_boxes.clear();
        PressPort(f);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].Text, QStringLiteral("打开通讯口失败！"));
        EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("错误"));
        EXPECT_EQ(ReaderInfo.ReaderHandle, 0);
        EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
        EXPECT_FALSE(f->btn_write->isEnabled());
    }
}

TEST_F(MainWindowTest, ClosedCaptionWithAnOpenHandleDoesNothing)
{
    TFrmMain *f = show();
    ReaderInfo.ReaderHandle = 5;
    PressPort(f);
    EXPECT_TRUE(m_fake.Inits.empty());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    EXPECT_FALSE(f->btn_write->isEnabled());
}

TEST_F(MainWindowTest, InitialTextsAreWrittenAsTheCardLibraryExpects)
{
    TFrmMain *f = openPort();
    f->SpinEdit1->SetValue(9); // takes no part in the write
    PressWrite(f);
    ASSERT_EQ(m_fake.Writes.size(), 1u);
    const FakeDevices::Write &w = m_fake.Writes[0];
    EXPECT_EQ(m_fake.Cards, std::vector<int32_t> { 7 });
    EXPECT_EQ(w.Handle, 7);
    EXPECT_EQ(w.UnitCode, (std::array<uint8_t, 3> { 0, 0, 0 }));
    EXPECT_EQ(w.Serial, m_fake.Serial);
    EXPECT_EQ(w.CardNo, 0xFFFFFF);
    EXPECT_EQ(w.Version, 0x01);
    EXPECT_EQ(w.SubCode, 0xFF);
    EXPECT_EQ(w.FuncAttr, 0xAA);
    EXPECT_EQ(w.PersonId, (std::array<uint8_t, 4> { 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(w.Flag, 1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("发管理卡成功！"));
    EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("提示"));
    EXPECT_EQ(m_boxes[0].Type & MB_ICONMASK, uint32_t(MB_ICONEXCLAMATION));

    // The next card follows at once with the edited fields.
    m_fake.Serial = { 0x01, 0x02, 0x03, 0x04 };
    f->Edit3->SetText("12 34");
    f->Edit4->SetText("00 01 02");
    PressWrite(f);
    ASSERT_EQ(m_fake.Writes.size(), 2u);
    EXPECT_EQ(m_fake.Writes[1].UnitCode, (std::array<uint8_t, 3> { 0x12, 0x34, 0 }));
    EXPECT_EQ(m_fake.Writes[1].CardNo, 258);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
}

TEST_F(MainWindowTest, WhileTheReaderWorksTheWindowRunsIsBusyAndTakesNoSecondPress)
{
    TFrmMain *f = openPort();
    m_fake.DuringWrite = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    // A press of the port's button while the card is written does nothing
    // (keys typed meanwhile wait for the card's box: JournalWindowTest).
    EventLoopProbe probe([f] { f->Button1->click(); });
    PressWrite(f);
    probe.Stop();
    ASSERT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_EQ(m_fake.Cards.size(), 1u);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("发管理卡成功！"));
    EXPECT_GE(probe.TotalMs(), 300);
    EXPECT_LT(probe.LongestGapMs(), 150);
    EXPECT_TRUE(probe.SawBusyCursor());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The click only starts the card: the window's thread is back in its own
// loop at once, not in one of the write's, and the box comes when the
// card's task ends.
TEST_F(MainWindowTest, TheClickReturnsBeforeTheCardIsDoneAndItsBoxComesAtTheEnd)
{
    TFrmMain *f = openPort();
    HeldWrite hold;
    m_fake.DuringWrite = hold.Hook();
    f->btn_write->click();
    EXPECT_TRUE(f->Busy());
    EXPECT_TRUE(m_boxes.empty());
    // The loop the events run in during the write: the test's own, one
    // level in, never a level deeper inside the window.
    const int outside = QThread::currentThread()->loopLevel();
    int deepest = 0;
    QTimer level;
    QObject::connect(&level, &QTimer::timeout, &level, [&] {
        deepest = std::max(deepest, QThread::currentThread()->loopLevel());
        if (hold.Writing)
            hold.Released = true;
    });
    level.start(5);
    WaitUntilIdle(f);
    level.stop();
    EXPECT_TRUE(hold.Released);
    EXPECT_EQ(deepest, outside + 1);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("发管理卡成功！"));
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_FALSE(f->Busy());
}

// A click in a field while the card is written is not lost: it reaches
// the field once the card is done, as on a window frozen by its write.
TEST_F(MainWindowTest, AClickInAFieldDuringTheWriteReachesItAfterwards)
{
    TFrmMain *f = openPort();
    f->Edit2->setFocus();
    f->Edit2->setCursorPosition(int(f->Edit2->text().size()));
    HeldWrite hold;
    m_fake.DuringWrite = hold.Hook();
    f->btn_write->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(hold.Writing); }, 10000));
    // At the field's first character: the cursor goes before it.
    QTest::mouseClick(f->Edit2, Qt::LeftButton, {}, QPoint(2, f->Edit2->height() / 2));
    QApplication::processEvents();
    EXPECT_NE(f->Edit2->cursorPosition(), 0) << "the click reached the field during the write";
    hold.Released = true;
    WaitUntilIdle(f);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->Edit2->cursorPosition() == 0; }, 5000)) << "the click was lost";
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("发管理卡成功！"));
}

// The window's workers (the reader's, the card's task) end with it.
TEST_F(MainWindowTest, NoThreadOutlivesTheWindow)
{
    const auto threads = [] { return std::distance(fs::directory_iterator("/proc/self/task"), {}); };
    // Without the journal, whose connection's worker lives with the
    // program. Qt's own threads, started with the first window, stay.
    JournalConfig.Enabled = false;
    RunJournal(); // lets an earlier test's journal go
    delete openPort();
    ReaderInfo.ReaderHandle = 0;
    const auto before = threads();
    TFrmMain *f = openPort();
    EXPECT_GT(threads(), before);
    PressWrite(f);
    ASSERT_EQ(m_boxes.size(), 1u);
    delete f;
    // Joined at the window's end; Qt's pool may let an idle thread of its
    // own go meanwhile, never start one for the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return threads() <= before; }, 5000)) << threads() << " > " << before;
}

TEST_F(MainWindowTest, NoCardOrAFailedWriteIsReported)
{
    TFrmMain *f = openPort();
    m_fake.CardResult = 0x10001; // only the low 16 bits count
    PressWrite(f);
    m_fake.CardResult = 0x10000;
    m_fake.WriteResult = -4; // the sector opens with neither key: nothing written
    PressWrite(f);
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("没找到IC卡！！"));
    EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("错误"));
    EXPECT_EQ(m_boxes[1].Text, QStringLiteral("写卡失败！"));
    EXPECT_EQ(m_boxes[1].Caption, QStringLiteral("错误"));
    EXPECT_EQ(m_fake.GatedWrites, 1);
    EXPECT_TRUE(f->btn_write->isEnabled());
}

// A card its caller has just found is written without a search of the
// issue's own; without one the issue searches, and a missing card stops it.
TEST_F(MainWindowTest, ACardHandedToTheIssueIsWrittenWithoutASecondSearch)
{
    TCardIssuing issuing(m_fake);
    TIssueRequest request;
    request.ReaderHandle = 7;
    request.Card.CardNo = 0x21;
    request.FoundSerial = std::array<uint8_t, 4> { 1, 2, 3, 4 };
    m_fake.CardResult = 1; // a search would find no card
    const TIssueOutcome handed = issuing.Issue(request, nullptr, {});
    EXPECT_EQ(handed.Result, TIssueResult::Written);
    EXPECT_EQ(handed.Serial, (std::array<uint8_t, 4> { 1, 2, 3, 4 }));
    EXPECT_TRUE(m_fake.Cards.empty());
    ASSERT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_EQ(m_fake.Writes[0].Serial, (std::array<uint8_t, 4> { 1, 2, 3, 4 }));
    EXPECT_EQ(m_fake.Writes[0].CardNo, 0x21);

    request.FoundSerial.reset();
    EXPECT_EQ(issuing.Issue(request, nullptr, {}).Result, TIssueResult::NoCard);
    EXPECT_EQ(m_fake.Cards, std::vector<int32_t> { 7 });
    EXPECT_EQ(m_fake.Writes.size(), 1u);
}

// A write that failed once its first block was sent (-5: a block write,
// -6: the read-back failed, -7: it differs) may have left the number on
// the card: the operator is told so, not that it failed.
TEST_F(MainWindowTest, AWriteThatFailsAfterItsFirstBlockMayHoldTheNumber)
{
    TFrmMain *f = openPort();
    for (int32_t result : { -5, -6, -7 }) {
        m_fake.WriteResult = result;
        PressWrite(f);
    }
    ASSERT_EQ(m_boxes.size(), 3u);
    for (const auto &box : m_boxes) {
        EXPECT_EQ(box.Text, UnknownWriteText(0xFFFFFF));
        EXPECT_EQ(box.Caption, QStringLiteral("错误"));
    }
}

TEST_F(MainWindowTest, EmptyFieldEndsTheWriteSilentlyAndAShortOneIsNamed)
{
    TFrmMain *f = openPort();
    for (TEdit *field : { f->Edit2, f->Edit3, f->Edit4, f->Edit5, f->Edit6, f->Edit7 }) {
        const QString text = field->Text();
        field->SetText(QString());
        PressWrite(f);
        field->SetText(text);
    }
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_fake.Cards.empty());

    f->Edit4->SetText("FF F");
    PressWrite(f);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("卡号不足6位十六进制数字！"));
    EXPECT_TRUE(m_fake.Cards.empty());
    EXPECT_TRUE(f->Edit4->hasFocus());
}

TEST_F(MainWindowTest, PastedTextThatIsNoHexIsRefusedWithTheFieldFocused)
{
    TFrmMain *f = openPort();
    f->btn_write->setFocus();
    // Pasted through the edit's own command, as with its context menu.
    QApplication::clipboard()->setText(QStringLiteral("GH IJ KL"));
    f->Edit4->selectAll();
    f->Edit4->paste();
    ASSERT_EQ(f->Edit4->Text(), QStringLiteral("GH IJ KL"));
    PressWrite(f);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("卡号只能含十六进制数字（0~9，A~F）和空格！"));
    EXPECT_EQ(m_boxes[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(f->Edit4->hasFocus());
    EXPECT_TRUE(m_fake.Cards.empty());
    EXPECT_TRUE(m_fake.Writes.empty());
}

// Runs one command of a field's context menu, as a click on it does.
void triggerMenuCommand(TEdit *field, const char *name)
{
    std::unique_ptr<QMenu> menu(field->CreateEditMenu());
    for (QAction *action : menu->actions())
        if (action->objectName() == QLatin1String(name)) {
            ASSERT_TRUE(action->isEnabled()) << name;
            action->trigger();
            return;
        }
    ADD_FAILURE() << "the menu has no " << name;
}

// Whatever the edit menu does, a card field keeps its layout and takes keys
// as a whole field; what is pasted and no hex digit is refused at the write.
TEST_F(MainWindowTest, TheEditMenuKeepsTheCardFieldsLayout)
{
    TFrmMain *f = openPort();
    f->Edit4->setFocus();
    f->Edit4->selectAll();
    triggerMenuCommand(f->Edit4, "edit-cut");
    EXPECT_EQ(f->Edit4->Text(), "00 00 00");
    EXPECT_EQ(QApplication::clipboard()->text(), "FF FF FF");
    type(f->Edit4, "123456");
    EXPECT_EQ(f->Edit4->Text(), "12 34 56");

    QApplication::clipboard()->setText(QStringLiteral("12"));
    f->Edit4->selectAll();
    triggerMenuCommand(f->Edit4, "edit-paste");
    EXPECT_EQ(f->Edit4->Text(), "12 00 00");
    EXPECT_EQ(f->Edit4->SelStart(), 3);
    type(f->Edit4, "3456");
    EXPECT_EQ(f->Edit4->Text(), "12 34 56");

    // Without a selection the paste writes over the field from the caret;
    // Shift+Insert pastes the same way.
    f->Edit5->SetSelStart(3);
    triggerMenuCommand(f->Edit5, "edit-paste");
    EXPECT_EQ(f->Edit5->Text(), "FF 12 FF FF");
    f->Edit3->setFocus();
    f->Edit3->SetSelStart(0);
    QApplication::clipboard()->setText(QStringLiteral("ab cd ef"));
    QTest::keyClick(f->Edit3, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(f->Edit3->Text(), "AB CD");

    f->Edit5->setSelection(3, 5);
    triggerMenuCommand(f->Edit5, "edit-delete");
    EXPECT_EQ(f->Edit5->Text(), "FF 00 00 FF");
    EXPECT_TRUE(m_boxes.empty());

    QApplication::clipboard()->setText(QStringLiteral("G1"));
    f->Edit7->selectAll();
    triggerMenuCommand(f->Edit7, "edit-paste");
    EXPECT_EQ(f->Edit7->Text(), "G1");
    PressWrite(f);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("功能属性只能含十六进制数字（0~9，A~F）和空格！"));
    EXPECT_TRUE(m_fake.Writes.empty());
}

TEST_F(MainWindowTest, EnterWritesOnlyWhileThePortIsOpen)
{
    TFrmMain *f = show();
    type(f->Edit3, "\r");
    EXPECT_TRUE(m_fake.Cards.empty());
    PressPort(f);
    type(f->Edit3, "\r");
    WaitUntilIdle(f);
    EXPECT_EQ(m_fake.Cards.size(), 1u);
    f->SpinEdit1->setFocus();
    QTest::keyClick(f->SpinEdit1, Qt::Key_Return);
    WaitUntilIdle(f);
    EXPECT_EQ(m_fake.Cards.size(), 2u);
    EXPECT_EQ(f->Edit3->Text(), "00 00");
    // Enter on another button presses that button: here it closes the port.
    f->Button1->setFocus();
    QTest::keyClick(f->Button1, Qt::Key_Return);
    WaitUntilIdle(f);
    EXPECT_EQ(m_fake.Cards.size(), 2u);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
}

TEST_F(MainWindowTest, CardFieldsEditInOverwriteMode)
{
    TFrmMain *f = show();
    f->Edit3->setFocus();
    f->Edit3->SetSelStart(0);
    type(f->Edit3, "12");
    EXPECT_EQ(f->Edit3->Text(), "12 00");
    EXPECT_EQ(f->Edit3->SelStart(), 3);
    type(f->Edit3, "345");
    EXPECT_EQ(f->Edit3->Text(), "12 34");
    EXPECT_EQ(f->Edit3->SelStart(), 5);

    type(f->Edit3, "\b\b\b");
    EXPECT_EQ(f->Edit3->Text(), "12 00");
    EXPECT_EQ(f->Edit3->SelStart(), 2);
    type(f->Edit3, "\b\b\b");
    EXPECT_EQ(f->Edit3->Text(), "00 00");
    EXPECT_EQ(f->Edit3->SelStart(), 0);

    // A selection: one character replaced at its left end.
    f->Edit4->SetText("12 34 56");
    f->Edit4->setSelection(3, 2);
    type(f->Edit4, "9");
    EXPECT_EQ(f->Edit4->Text(), "12 94 56");
    EXPECT_EQ(f->Edit4->SelStart(), 4);
    EXPECT_EQ(f->Edit4->SelLength(), 0);

    // Delete, blanks, letters past F and punctuation change nothing; a and b show upper case.
    f->Edit5->SetSelStart(0);
    type(f->Edit5, " gz.-");
    QTest::keyClick(f->Edit5, Qt::Key_Delete);
    QTest::keyClick(f->Edit5, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(f->Edit5->Text(), "FF FF FF FF");
    type(f->Edit5, "ab");
    EXPECT_EQ(f->Edit5->Text(), "AB FF FF FF");

    // An emptied field takes no key at all.
    f->Edit6->SetText(QString());
    type(f->Edit6, "1\b");
    EXPECT_EQ(f->Edit6->Text(), QString());
}

// Tab leaves a field selected; a key held with Alt, Meta or Ctrl then
// changes no field, and every field still takes its digits afterwards.
TEST_F(MainWindowTest, ModifiedKeysNeverChangeACardField)
{
    TFrmMain *f = show();
    struct Chord
    {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    };
    const Chord chords[]
        = { { Qt::Key_G, Qt::AltModifier }, { Qt::Key_9, Qt::AltModifier }, { Qt::Key_Space, Qt::AltModifier },
              { Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier }, { Qt::Key_5, Qt::ControlModifier | Qt::AltModifier },
              { Qt::Key_E, Qt::MetaModifier }, { Qt::Key_9, Qt::ControlModifier }, { Qt::Key_Z, Qt::ControlModifier },
              { Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier }, { Qt::Key_K, Qt::ControlModifier },
              { Qt::Key_U, Qt::ControlModifier }, { Qt::Key_Backspace, Qt::AltModifier },
              { Qt::Key_Backspace, Qt::ControlModifier }, { Qt::Key_Delete, Qt::ControlModifier } };
    for (TEdit *field : { f->Edit2, f->Edit3, f->Edit4, f->Edit5, f->Edit6, f->Edit7 }) {
        const QString before = field->Text();
        for (const Chord &chord : chords) {
            field->setFocus();
            field->SelectAll();
            QTest::keyClick(field, chord.Key, chord.Modifiers);
            EXPECT_EQ(field->Text(), before) << field->objectName().toStdString() << " key " << chord.Key
                                             << " modifiers " << chord.Modifiers.toInt();
        }
        field->SetSelStart(0);
        type(field, "12");
        EXPECT_EQ(field->Text().left(2), "12") << field->objectName().toStdString();
        EXPECT_EQ(field->Text().size(), before.size());
    }
}

TEST_F(MainWindowTest, ConverterShowsTypedDecimalInHex)
{
    TFrmMain *f = show();
    struct Case
    {
        const char *digits, *hex;
    };
    for (const Case &c : { Case { "255", "FF" }, Case { "256", "0100" }, Case { "65536", "010000" },
             Case { "2147483647", "7FFFFFFF" } }) {
        f->Edit1->setFocus();
        f->Edit1->SelectAll();
        type(f->Edit1, c.digits);
        EXPECT_EQ(f->Edit1->Text(), QLatin1String(c.digits));
        EXPECT_EQ(f->Edit8->Text(), QLatin1String(c.hex));
    }
    EXPECT_TRUE(m_boxes.empty());

    f->Edit1->SelectAll();
    type(f->Edit1, "2147483648");
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].Text, QStringLiteral("数值太大，无法转换！"));
    EXPECT_EQ(f->Edit1->Text(), "2147483648");
    EXPECT_EQ(f->Edit8->Text(), "0CCCCCCC");

    // Letters and other characters never get in; Backspace over every digit leaves "0", selected.
    f->Edit1->SetText("12");
    f->Edit1->SetSelStart(2);
    type(f->Edit1, "x-+ ");
    EXPECT_EQ(f->Edit1->Text(), "12");
    type(f->Edit1, "\b\b");
    EXPECT_EQ(f->Edit1->Text(), "0");
    EXPECT_EQ(f->Edit1->SelLength(), 1);
    EXPECT_EQ(f->Edit8->Text(), "00");
    type(f->Edit1, "7");
    EXPECT_EQ(f->Edit1->Text(), "7");
    EXPECT_EQ(f->Edit8->Text(), "07");
}

TEST_F(MainWindowTest, PastedNegativeNumberShowsItsTwosComplement)
{
    TFrmMain *f = show();
    f->Edit1->setFocus();
    f->Edit1->SelectAll();
    QApplication::clipboard()->setText(QStringLiteral("-2"));
    f->Edit1->paste();
    EXPECT_EQ(f->Edit8->Text(), "FFFFFFFE");
}

TEST_F(MainWindowTest, ProgramChangesWithoutFocusLeaveTheHexAlone)
{
    TFrmMain *f = show();
    f->Edit2->setFocus();
    f->Edit1->SetText("300");
    EXPECT_EQ(f->Edit8->Text(), "0");
    f->Edit1->SetText(QString());
    EXPECT_EQ(f->Edit1->Text(), "0");
    EXPECT_EQ(f->Edit8->Text(), "0");
}

TEST_F(MainWindowTest, CardFieldsAndTheDecimalFieldTakeNoDrops)
{
    TFrmMain *f = show();
    QMimeData data;
    data.setText(QStringLiteral("GH"));
    for (TEdit *field : { f->Edit2, f->Edit3, f->Edit4, f->Edit5, f->Edit6, f->Edit7, f->Edit1 }) {
        const QString before = field->Text();
        const QPoint at = field->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        EXPECT_EQ(field->Text(), before) << field->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, HexFieldIsReadOnly)
{
    TFrmMain *f = show();
    type(f->Edit8, "1aF\b");
    EXPECT_EQ(f->Edit8->Text(), "0");
}

} // namespace
