// The PC/SC backend on Windows: the module that the reader library loads
// for a pcsc: port, on the system's winscard; under Wine 10 and later,
// whose winscard reaches pcsc-lite, a management card written through it
// on the virtual reader that the fixture starts (vpcd-card).
#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/iccrf_ext.h"
#include "devices/rfic/CardLayout.h"
#include "shared/ShareApi.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include <winscard.h>

namespace {

TEST(WindowsPcsc, TheModuleLoadsBesideTheLibrary)
{
    EXPECT_NE(iccrf::LoadModuleEntry("libiccrf_pcsc.dll"), nullptr);
    EXPECT_EQ(iccrf::LoadModuleEntry("libiccrf_nfc.dll"), nullptr); // there is none on Windows
}

TEST(WindowsPcsc, AReaderThatIsNotThereIsNoPort)
{
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        GTEST_SKIP() << "no smart card service: Wine's winscard is a stub, so PC/SC readers are tested on Windows only";
    SCardReleaseContext(context);
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("iccrf.conf"));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("COM4=pcsc:No reader has this name\r\n");
    file.close();
    qputenv("ICCRF_CONF", conf.toUtf8());
    EXPECT_EQ(rf_init(3, 115200), ICCRF_EPORT);
    qunsetenv("ICCRF_CONF");
}

TEST(WindowsPcsc, ManagementCardWrittenThroughWinscard)
{
    const QString dump = qEnvironmentVariable("VARNEL_WINDOWS_PCSC_CARD");
    if (dump.isEmpty())
        GTEST_SKIP() << "no virtual PC/SC reader: the fixture starts one under Wine 10 or later (Wine 8's winscard "
                        "is a stub) where vpcd-card is built (cmake --build --preset dev) and pcscd is installed";
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("iccrf.conf"));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("COM4=pcsc:Varnel\r\n");
    file.close();
    qputenv("ICCRF_CONF", conf.toUtf8());
    const int32_t handle = rf_init(3, 115200);
    qunsetenv("ICCRF_CONF");
    ASSERT_GT(handle, 0);
    unsigned char serial[4] = {};
    ASSERT_EQ(rf_card(handle, 0, serial) & 0xFFFF, 0);
    unsigned char key[6] = { 9, 8, 7, 6, 5, 4 };
    ASSERT_EQ(SetPin(3, 0x3C, 0xA7, key), 0);
    unsigned char unitCode[3] = { 0x65, 0x43, 0x21 };
    unsigned char identity[4] = { 0xA1, 0xB2, 0xC3, 0xD4 };
    ASSERT_EQ(WriteManageCard(handle, unitCode, serial, 0x000203, 0x01, 0xFF, 0xAA, identity, 1), 0);
    rf_exit(handle);

    QFile card(dump);
    ASSERT_TRUE(card.open(QIODevice::ReadOnly));
    const QByteArray memory = card.readAll();
    ASSERT_EQ(memory.size(), 1024);
    rfic::CardBlock block {};
    std::copy_n(memory.constData() + 16 * rfic::RecordBlock(3), 16, block.begin());
    rfic::CardSerial cardSerial {};
    std::copy_n(serial, 4, cardSerial.begin());
    const rfic::DecodedRecord decoded = rfic::DecodeRecord(block, cardSerial);
    EXPECT_TRUE(decoded.CheckOk);
    EXPECT_EQ(decoded.Record.CardNumber, 0x000203u);
    EXPECT_EQ(decoded.Record.UnitCode[0], 0x65);
}

} // namespace
