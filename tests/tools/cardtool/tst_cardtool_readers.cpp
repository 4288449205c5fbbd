// The card reader tool on every kind of reader: a PN532 at each serial rate
// through the emulator (the chip switched from its power-up rate), and a
// PC/SC reader (pcscd with the vpcd driver and the virtual card).
#include "devices/iccrf/iccrf_ext.h"
#include "devices/rfic/CardLayout.h"
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"
#include "tests/fixtures/PcscFixture.h"
#include "tools/keyfile/KeyFileFormat.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

namespace {

const rfic::DesBlock desKey { 0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73 };
const rfic::SectorPin pin { 6, 0x21, 0x43, { 0x1, 0x2, 0x3, 0x4, 0x5, 0x6 } };

// Writes the key files into dir, issues the card on the port through the
// two libraries and runs cardtool on it; returns its exit status and output.
int IssueAndRead(const std::string &dir, int32_t port, int32_t baud, QString &out)
{
    const QString keyFile = QString::fromStdString(dir + "/key.dtu");
    const QString desKeyFile = QString::fromStdString(dir + "/deskey.hex");
    keyfile::WriteKeyFile(keyFile, pin, desKey);
    QFile file(desKeyFile);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write("0E329232EA6D0D73\n");
    file.close();

    const int32_t handle = rf_init(port, baud);
    if (handle <= 0)
        return -2;
    unsigned char digits[6], serial[4], unit[3] { 0x0A, 0x0B, 0x00 }, identity[4] { 9, 8, 7, 6 };
    std::copy(pin.Digits.begin(), pin.Digits.end(), digits);
    SetPin(pin.Sector, pin.Byte1, pin.Byte2, digits);
    const bool issued = (rf_card(handle, 0, serial) & 0xFFFF) == 0
        && WriteManageCard(handle, unit, serial, 77, 0x01, 0x02, 0x03, identity, 1) == 0;
    rf_exit(handle);
    if (!issued)
        return -3;

    QProcess process;
    process.start(QStringLiteral(CARDTOOL_PATH),
        { QStringLiteral("--port"), QString::number(port), QStringLiteral("--baud"), QString::number(baud),
            QStringLiteral("--keyfile"), keyFile, QStringLiteral("--deskey"), desKeyFile });
    if (!process.waitForFinished(15000)) {
        process.kill();
        return -4;
    }
    out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -5;
}

class CardToolAtRate : public testing::TestWithParam<int32_t>
{
};

TEST_P(CardToolAtRate, ReadsTheCardItsLibraryIssued)
{
    emu::EmulatorFixture reader;
    reader.MapPort(1);
    QString out;
    ASSERT_EQ(IssueAndRead(reader.Dir(), 1, GetParam(), out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("card number:        00004D (77)"))) << out.toStdString();
    EXPECT_EQ(reader.Send("baud?"), "baud " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(SerialRates, CardToolAtRate, testing::Values(9600, 57600, 115200, 230400, 460800, 921600));

TEST(CardToolOnPcsc, ReadsTheCardItsLibraryIssued)
{
    vcard::PcscFixture *reader = nullptr;
    try {
        reader = &vcard::PcscFixture::Shared();
    } catch (const vcard::Unavailable &why) {
        GTEST_SKIP() << why.what() << "; " << vcard::kHowToRun;
    }
    reader->Reset();
    reader->MapPort(3);
    QString out;
    ASSERT_EQ(IssueAndRead(reader->Dir(), 3, 115200, out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("identity code:      09 08 07 06"))) << out.toStdString();
}

} // namespace
