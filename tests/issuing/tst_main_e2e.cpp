// The main window end to end: the real reader and card libraries drive the
// PN532 emulator over a pseudo-terminal, and the card's dump and a read
// through the reader library show what reached the card.
#include "ProgramFixture.h"
#include "WaitUntilIdle.h"

#include "devices/iccrf/iccrf_ext.h"
#include "platform/core/Dialogs.h"
#include "platform/core/IniFiles.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"
#include "search/SearchReader.h"
#include "search/SearchStatus.h"
#include "shared/ShareApi.h"
#include "shared/sharevar.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using namespace e2e;

constexpr qint64 HangBoundMs = 3000;

cardsim::Uid serialOf(const std::string &uidReply)
{
    // "uid 0A1B2C3D"
    const QByteArray hex = QByteArray::fromStdString(uidReply.substr(4));
    const QByteArray bytes = QByteArray::fromHex(hex);
    cardsim::Uid uid {};
    if (bytes.size() == 4)
        std::copy(bytes.begin(), bytes.end(), uid.begin());
    return uid;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

class MainEndToEndTest : public ProgramFixture
{
protected:
    cardsim::Uid cardSerial() { return serialOf(m_reader->Send("uid?")); }

    // The record block and the customer trailer of sector 5 hold exactly
    // this record, and no other sector of the card was touched.
    void expectIssued(const cardsim::Block &record)
    {
        const int recordBlock = 4 * CustomerPin.Sector;
        const int trailerBlock = recordBlock + 3;
        EXPECT_EQ(block(recordBlock), record);
        const cardsim::Block trailer { CustomerCardKey[0], CustomerCardKey[1], CustomerCardKey[2], CustomerCardKey[3],
            CustomerCardKey[4], CustomerCardKey[5], 0xFF, 0x07, 0x80, 0x69, 0, 0, 0, 0, 0, 0 };
        EXPECT_EQ(block(trailerBlock), trailer);
        const cardsim::MifareClassic1K blank = cardsim::MifareClassic1K::Blank(cardSerial());
        const cardsim::MifareClassic1K now = card();
        for (int n = 0; n < cardsim::kBlocks; ++n) {
            if (n / 4 != CustomerPin.Sector) {
                EXPECT_TRUE(std::equal(
                    now.Memory().begin() + 16 * n, now.Memory().begin() + 16 * n + 16, blank.Memory().begin() + 16 * n))
                    << "block " << n;
            }
        }
    }
};

TEST_F(MainEndToEndTest, ShowLoadsTheKeyFileAndABlankCardIsIssuedWithTheInitialFields)
{
    TFrmMain *f = show();
    EXPECT_TRUE(takeBoxes().empty());
    EXPECT_EQ(f->SpinEdit1->Value(), CustomerPin.Sector);
    EXPECT_EQ(ActiveIniFile, filePath("key.dtu"));

    press(f->Button1);
    EXPECT_TRUE(takeBoxes().empty());
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    EXPECT_TRUE(f->btn_write->isEnabled());
    EXPECT_FALSE(f->BitBtn4->isEnabled());

    EXPECT_LT(press(f->btn_write), HangBoundMs);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
    const cardsim::Uid serial = cardSerial();
    const cardsim::Block record
        = ExpectedRecord({ 0x00, 0x00 }, 0xFFFFFF, 0x01, 0xFF, 0xAA, { 0xFF, 0xFF, 0xFF, 0xFF }, serial);
    expectIssued(record);

    // The reader library reads the record back with the customer key, on
    // the handle the window holds.
    const int32_t handle = ReaderInfo.ReaderHandle;
    unsigned char snr[4], data[16];
    ASSERT_EQ(rf_card(handle, 0, snr), 0);
    EXPECT_TRUE(std::equal(serial.begin(), serial.end(), snr));
    ASSERT_EQ(rf_authentication_key(handle, 0, 4 * CustomerPin.Sector, CustomerCardKey.data()), 0);
    ASSERT_EQ(rf_read(handle, 4 * CustomerPin.Sector, data), 0);
    EXPECT_TRUE(std::equal(record.begin(), record.end(), data));
}

TEST_F(MainEndToEndTest, OperatorsLoopIssuesTheNextCardAndACardIssuedBefore)
{
    TFrmMain *f = showOpen();
    f->Edit3->SetText(QStringLiteral("12 34"));
    f->Edit4->SetText(QStringLiteral("00 01 02"));
    f->Edit5->SetText(QStringLiteral("11 22 33 44"));
    f->Edit6->SetText(QStringLiteral("5A"));
    f->Edit7->SetText(QStringLiteral("C3"));
    f->Edit2->SetText(QStringLiteral("02"));
    press(f->btn_write);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
    const std::string first = m_dump;
    const cardsim::Uid firstSerial = cardSerial();
    expectIssued(ExpectedRecord({ 0x12, 0x34 }, 0x000102, 0x02, 0x5A, 0xC3, { 0x11, 0x22, 0x33, 0x44 }, firstSerial));

    // The next card: a fresh one laid on the reader, the card number edited.
    placeBlankCard("second");
    f->Edit4->SetText(QStringLiteral("00 00 07"));
    press(f->btn_write);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
    const cardsim::Uid secondSerial = cardSerial();
    EXPECT_NE(secondSerial, firstSerial);
    expectIssued(ExpectedRecord({ 0x12, 0x34 }, 7, 0x02, 0x5A, 0xC3, { 0x11, 0x22, 0x33, 0x44 }, secondSerial));

    // The first card again, with its own number: issued already, it opens
    // with the customer key.
    m_dump = first;
    m_reader->PlaceCard(first);
    f->Edit4->SetText(QStringLiteral("00 01 02"));
    f->Edit7->SetText(QStringLiteral("C4"));
    press(f->btn_write);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
    expectIssued(ExpectedRecord({ 0x12, 0x34 }, 0x000102, 0x02, 0x5A, 0xC4, { 0x11, 0x22, 0x33, 0x44 }, firstSerial));
    f->Edit7->SetText(QStringLiteral("C3"));

    // Enter in a card field presses "写卡" as well.
    placeBlankCard("third");
    f->Edit4->SetText(QStringLiteral("00 00 0A"));
    f->Edit6->setFocus();
    QTest::keyClick(f->Edit6, Qt::Key_Return);
    WaitUntilIdle(f);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
    expectIssued(ExpectedRecord({ 0x12, 0x34 }, 10, 0x02, 0x5A, 0xC3, { 0x11, 0x22, 0x33, 0x44 }, cardSerial()));
}

TEST_F(MainEndToEndTest, NoCardOnTheReader)
{
    TFrmMain *f = showOpen();
    m_reader->RemoveCard();
    EXPECT_LT(press(f->btn_write), HangBoundMs);
    expectOneBox(QStringLiteral("没找到IC卡！！"), QStringLiteral("错误"));
    // The port stays open; a card laid now is written.
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    m_reader->PlaceCard(m_dump);
    press(f->btn_write);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
}

// A card that takes the writes but whose reads fail is not reported issued.
// The card took the writes but cannot be read back: it may hold the number.
TEST_F(MainEndToEndTest, ACardThatDoesNotReadBackMayHoldTheNumber)
{
    TFrmMain *f = showOpen();
    m_reader->Expect("fault unreadable");
    EXPECT_LT(press(f->btn_write), HangBoundMs);
    expectOneBox(UnknownWriteText(0xFFFFFF), QStringLiteral("错误"));
}

TEST_F(MainEndToEndTest, CardOfAnotherCustomerFailsAndKeepsItsContents)
{
    // A card whose sector 5 is secured with another key.
    std::array<uint8_t, cardsim::kDumpSize> memory
        = cardsim::MifareClassic1K::Blank({ 0x0C, 0xA1, 0x7E, 0x55 }).Memory();
    const std::array<uint8_t, 6> otherKey { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 };
    std::copy(otherKey.begin(), otherKey.end(), memory.begin() + 16 * (4 * CustomerPin.Sector + 3));
    m_dump = m_reader->Dir() + "/other-customer.mfd";
    std::string error;
    ASSERT_TRUE(cardsim::MifareClassic1K::FromDump(memory)->Save(m_dump, error)) << error;
    m_reader->PlaceCard(m_dump);

    TFrmMain *f = showOpen();
    EXPECT_LT(press(f->btn_write), HangBoundMs);
    expectOneBox(QStringLiteral("写卡失败！"), QStringLiteral("错误"));
    EXPECT_EQ(card().Memory(), memory);
}

// A port that another program holds: the box says so below the failure.
TEST_F(MainEndToEndTest, APortHeldByAnotherProgramIsReportedAsInUse)
{
    const int32_t other = rf_init(ReaderPort, 115200);
    ASSERT_GT(other, 0);
    TFrmMain *f = show();
    EXPECT_TRUE(takeBoxes().empty());
    press(f->Button1);
    expectOneBox(
        QStringLiteral("打开通讯口失败！\n通讯口正被其他程序使用，请先在那个程序中关闭它。"), QStringLiteral("错误"));
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    rf_exit(other);
}

TEST_F(MainEndToEndTest, ClosingAndReopeningThePort)
{
    TFrmMain *f = showOpen();
    // The window holds the line: nobody else can open it meanwhile.
    EXPECT_EQ(rf_init(ReaderPort, 115200), ICCRF_EBUSY);

    press(f->Button1);
    EXPECT_TRUE(takeBoxes().empty());
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    EXPECT_FALSE(f->btn_write->isEnabled());
    EXPECT_TRUE(f->BitBtn4->isEnabled());
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    // Closed for real: the line is free again.
    const int32_t other = rf_init(ReaderPort, 115200);
    EXPECT_GT(other, 0);
    rf_exit(other);

    press(f->Button1);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    press(f->btn_write);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
}

TEST_F(MainEndToEndTest, OpeningAPortWithoutAReaderFails)
{
    ReaderInfo.CommPort = 0; // mapped to a path with nothing behind it
    TFrmMain *f = show();
    EXPECT_LT(press(f->Button1), HangBoundMs);
    expectOneBox(QStringLiteral("打开通讯口失败！"), QStringLiteral("错误"));
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    EXPECT_FALSE(f->btn_write->isEnabled());
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
}

// "设置通讯口" opens a new search dialog on each press; each one finds the
// reader on COM3, saves the port in the key file (loaded at show) and frees
// itself when its exit button closes it. The port then opens on COM3.
TEST_F(MainEndToEndTest, PortSetupOpensANewSearchDialogOnEachPress)
{
    const QString clip = QCoreApplication::applicationDirPath() + QStringLiteral("/com.avi");
    ASSERT_TRUE(QFile::copy(clip, filePath("com.avi"))) << clip.toStdString();
    QFile settings(filePath("KelvoConfig.ini"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();
    ReaderInfo.CommPort = 6;

    TFrmMain *f = show();
    int destroyed = 0;
    std::vector<QPointer<TFrmSearchReader>> dialogs;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bool found = false;
        QTimer::singleShot(0, f, [&] {
            TFrmSearchReader *dialog = FrmSearchReader;
            if (!dialog)
                return;
            dialogs.emplace_back(dialog);
            QObject::connect(dialog, &QObject::destroyed, [&] { ++destroyed; });
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->IsModal());
            EXPECT_EQ(dialog->parentWidget(), f) << "owned by the main window";
            found = waitFor([&] { return dialog->StatusBar1->currentMessage() == FoundText(ReaderPort); }, 10000);
            dialog->BitBtn1->click();
        });
        press(f->BitBtn4);
        EXPECT_TRUE(found);
        ASSERT_EQ(dialogs.size(), size_t(round + 1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialogs.back().isNull()) << "the dialog frees itself when it closes";
        EXPECT_EQ(FrmSearchReader, nullptr);
        EXPECT_EQ(destroyed, round + 1);
    }
    // Every press made its own dialog; a reused object would have been
    // counted as destroyed only once.
    EXPECT_EQ(destroyed, 2);
    EXPECT_TRUE(takeBoxes().empty());

    EXPECT_EQ(ReaderInfo.CommPort.load(), ReaderPort);
    EXPECT_EQ(TIniFile(filePath("key.dtu")).ReadString(QStringLiteral("communication"), QStringLiteral("CommPort"), {}),
        QStringLiteral("2"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), settingsBefore);

    press(f->Button1);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    press(f->btn_write);
    expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
}

} // namespace
