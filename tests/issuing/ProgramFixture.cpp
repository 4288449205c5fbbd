/*
 * Prepares a complete program directory and an emulated reader for each test, then drives the
 * window through its own buttons. Set-up goes from files to start-up reads to the message box
 * hook, because each stage uses what the one before it left. The program's settings, reader handle
 * and hooks are process-wide, so TearDown puts back those that would carry over into the next
 * test. Checks read the card from the emulator's dump rather than through the program, and compare
 * it with a record computed here on its own.
 */
#include "ProgramFixture.h"

#include "WaitUntilIdle.h"

#include "platform/core/Dialogs.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/StdCtrls.h"
#include "search/SearchWorker.h"
#include "shared/LinkedDevices.h"
#include "shared/ShareApi.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"
#include "tools/keyfile/KeyFileFormat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <utility>

namespace e2e {

const rfic::SectorPin CustomerPin { 5, 0x5A, 0xC3, { 0x1, 0x2, 0x3, 0x4, 0xA, 0xF } };
// The last byte folds up the first five: 12 ^ 34 = 26, ^ AF = 89, ^ 5A = D3, ^ C3 = 10.
const rfic::MifareKey CustomerCardKey { 0x12, 0x34, 0xAF, 0x5A, 0xC3, 0x12 ^ 0x34 ^ 0xAF ^ 0x5A ^ 0xC3 };

namespace {

// The installation's DES key, as the key file beside the program holds it.
constexpr char DesKeyText[] = "5B7A0849B36E9A52\n";

// ASSERT macros return from the function they stand in, which must be void; a failure here ends
// this helper, not SetUp.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

} // namespace

void ProgramFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // The emulator comes first because the port map below needs its pseudo-terminal's path.
    m_reader = std::make_unique<emu::EmulatorFixture>();
    m_dump = m_reader->CardPath();

    writeFile(filePath("KelvoConfig.ini"),
        "[communication]\r\nReaderType=1\r\nCommPort=2\r\nbaund=115200\r\nCardtype=M1\r\n"
        "[SysConfig]\r\nBEEPOK=20\r\nBEEPERR=40\r\n");
    writeFile(filePath("deskey.hex"), DesKeyText);
    QByteArray portMap;
    for (int32_t port = 0; port < 7; ++port) {
        // Ports count from 0 and names from 1: port 2 gives COM3 and the emulator, port 0 gives
        // COM1 and the path no-reader-1.
        const QString device = port == ReaderPort ? QString::fromStdString(m_reader->PortPath())
                                                  : filePath("no-reader-") + QString::number(port + 1);
        portMap += "COM" + QByteArray::number(port + 1) + "=" + device.toUtf8() + "\n";
    }
    writeFile(filePath("iccrf.conf"), portMap);
    qputenv("ICCRF_CONF", filePath("iccrf.conf").toUtf8());

    // Start-up: the store's failures in the error dialog, the program
    // directory, the DES key, the settings.
    SetIniErrorReporter(ShowErrorDialog);
    Application->SetTitle(QStringLiteral("Varnel"));
    AppPath = m_dir.path();
    ActiveIniFile.clear();
    ReaderInfo.ReaderHandle = 0;
    ASSERT_TRUE(LoadDesKey(filePath("deskey.hex")));
    InitSystem();
    // Shows that the settings file was really read: CommPort=2 there has to agree with ReaderPort,
    // or the window would open a port with no reader.
    ASSERT_EQ(ReaderInfo.CommPort.load(), ReaderPort);
    ASSERT_EQ(ReaderInfo.Baud, 115200);
    // Has to follow LoadDesKey, since the customer's key file is made under the DES key loaded
    // there.
    keyfile::WriteKeyFile(filePath("key.dtu"), CustomerPin, DesKey);

    // Every box is answered with OK at once, so a modal question cannot stall a test.
    SetMessageBoxHook([this](const TMessageBoxCall &call) {
        m_boxes.push_back({ call.Text, call.Caption });
        return IDOK;
    });
}

void ProgramFixture::TearDown()
{
    // A search worker still probing must not outlive the emulator.
    StopSearch.store(true);
    WaitForSearchWorker();
    // The message box hook captures this fixture, so it must be gone before the fixture is.
    SetMessageBoxHook({});
    SetIniErrorReporter({});
    delete m_form;
    // The program leaves an open reader open at exit; the test closes it so
    // that the emulator's line is free for the next test in this process.
    if (ReaderInfo.ReaderHandle > 0)
        rf_exit(ReaderInfo.ReaderHandle);
    ReaderInfo.ReaderHandle = 0;
    ActiveIniFile.clear();
    // The emulator goes last, after the window and the open handle that use its line.
    m_reader.reset();
}

QString ProgramFixture::filePath(const char *name) const
{
    return m_dir.filePath(QLatin1String(name));
}

TFrmMain *ProgramFixture::show()
{
    m_form = NewForm<TFrmMain>(ProcessContext(LinkedDevices()));
    m_form->show();
    m_form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_form));
    return m_form;
}

qint64 ProgramFixture::press(QAbstractButton *button)
{
    QElapsedTimer timer;
    timer.start();
    // The time covers both the click's own handler and the wait for the worker. The click may also
    // delete the window, in which case the QPointer is null and there is nothing to wait for.
    button->click();
    // Until the card is done with, when the press started one.
    if (m_form)
        WaitUntilIdle(m_form);
    return timer.elapsed();
}

TFrmMain *ProgramFixture::showOpen()
{
    TFrmMain *form = show();
    press(form->Button1);
    // The button's caption turns to the closing one when the port is open, so caption and handle
    // are checked together.
    EXPECT_EQ(form->Button1->Caption(), QStringLiteral("关闭通讯口"));
    EXPECT_GT(ReaderInfo.ReaderHandle.load(), 0);
    return form;
}

void ProgramFixture::placeBlankCard(const std::string &name)
{
    // Moves m_dump along with the card, so that card() and block() read the new one from here on.
    m_dump = m_reader->Dir() + "/" + name + ".mfd";
    m_reader->PlaceBlankCard(m_dump);
}

cardsim::MifareClassic1K ProgramFixture::card() const
{
    std::optional<cardsim::MifareClassic1K> dump = m_reader->Card(m_dump);
    EXPECT_TRUE(dump) << m_dump;
    // A blank card stands in after the failure is noted, so the caller can go on without an empty
    // optional being read.
    return dump ? *dump : cardsim::MifareClassic1K::Blank({});
}

cardsim::Block ProgramFixture::block(int n) const
{
    cardsim::Block b {};
    const cardsim::MifareClassic1K c = card();
    // Blocks are 16 bytes, counted across the whole card: block 20, the first of sector 5, starts
    // at byte 320. n must be 0 to 63.
    std::copy_n(c.Memory().data() + 16 * n, 16, b.begin());
    return b;
}

std::vector<Box> ProgramFixture::takeBoxes()
{
    // Leaves the list empty, so the next check sees only boxes shown after this one.
    return std::exchange(m_boxes, {});
}

void ProgramFixture::expectOneBox(const QString &text, const QString &caption)
{
    const std::vector<Box> boxes = takeBoxes();
    // Stops before boxes[0] is read from an empty list. The boxes are already taken, even when
    // this fails.
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string("no box") : boxes[0].Text.toStdString());
    EXPECT_EQ(boxes[0].Text, text);
    EXPECT_EQ(boxes[0].Caption, caption);
}

cardsim::Block ExpectedRecord(const std::array<uint8_t, 2> &unit, uint32_t cardNo, uint8_t version, uint8_t subCode,
    uint8_t funcAttr, const std::array<uint8_t, 4> &identity, const cardsim::Uid &serial)
{
    cardsim::Block r {};
    r[0] = 1;
    r[1] = unit[0];
    r[2] = unit[1];
    r[3] = 0;
    // Only the low 24 bits are kept: card number 0x20304 is stored as 02 03 04.
    r[4] = static_cast<uint8_t>(cardNo >> 16);
    r[5] = static_cast<uint8_t>(cardNo >> 8);
    r[6] = static_cast<uint8_t>(cardNo);
    r[7] = version;
    r[8] = subCode;
    r[9] = funcAttr;
    std::copy(identity.begin(), identity.end(), r.begin() + 10);
    r[14] = 0;
    uint8_t check = 0;
    for (int i = 0; i < 15; ++i)
        check ^= r[i];
    for (uint8_t b : serial)
        check ^= b;
    // Inverted, so the XOR of all 16 record bytes and the serial number is FF: a running value of
    // 35 stores CA, and 35 ^ CA = FF.
    r[15] = static_cast<uint8_t>(~check);
    return r;
}

} // namespace e2e
