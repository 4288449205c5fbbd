// The device libraries on Windows: the port map, and a management card
// written through COM3, which the fixture maps to the Linux PN532 emulator.
#include "devices/iccrf/PortMap.h"
#include "devices/iccrf/iccrf_ext.h"
#include "devices/rfic/CardLayout.h"
#include "shared/ShareApi.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

TEST(WindowsPortMap, PortsAreComPortsAndNfcIsRefused)
{
    EXPECT_EQ(iccrf::DefaultSerialPath(0), "\\\\.\\COM1");
    EXPECT_EQ(iccrf::DefaultSerialPath(6), "\\\\.\\COM7");
    const iccrf::ReaderKind *nfc = iccrf::PortEntryIn("COM5=nfc:pn532_uart:/dev/ttyUSB0\n", 4).Kind;
    ASSERT_EQ(nfc, iccrf::FindReaderKind("nfc"));
    EXPECT_EQ(iccrf::KindRefusal(*nfc).value_or(""),
        "nfc: ports are not available on Windows (there is no libnfc for it); map the port to a serial line or to a "
        "pcsc: reader");
    EXPECT_FALSE(iccrf::KindRefusal(iccrf::SerialKind()).has_value());
    EXPECT_FALSE(iccrf::KindRefusal(*iccrf::FindReaderKind("pcsc")).has_value());
}

// The emulator's dump and the port it serves, from the fixture.
QString fixtureValue(const char *name)
{
    return qEnvironmentVariable(name);
}

TEST(WindowsCard, ManagementCardWrittenThroughComPort)
{
    const QString dump = fixtureValue("VARNEL_WINDOWS_CARD_DUMP");
    if (dump.isEmpty() || !QFile::exists(dump))
        GTEST_SKIP() << "no PN532 emulator: build it with cmake --preset dev && cmake --build --preset dev";
    constexpr int32_t Port = 2; // COM3
    const int32_t handle = rf_init(Port, 115200);
    ASSERT_GT(handle, 0);
    unsigned char serial[4] = {};
    ASSERT_EQ(rf_card(handle, 0, serial) & 0xFFFF, 0);
    unsigned char key[6] = { 9, 8, 7, 6, 5, 4 };
    ASSERT_EQ(SetPin(3, 0x3C, 0xA7, key), 0);
    unsigned char unitCode[3] = { 0x12, 0x34, 0x56 };
    unsigned char identity[4] = { 0xA1, 0xB2, 0xC3, 0xD4 };
    ASSERT_EQ(WriteManageCard(handle, unitCode, serial, 0x000102, 0x01, 0xFF, 0xAA, identity, 1), 0);
    rf_exit(handle);

    // The emulator saves the card after every change.
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray memory = file.readAll();
    ASSERT_EQ(memory.size(), 1024);
    rfic::CardBlock block {};
    std::copy_n(memory.constData() + 16 * rfic::RecordBlock(3), 16, block.begin());
    rfic::CardSerial cardSerial {};
    std::copy_n(serial, 4, cardSerial.begin());
    const rfic::DecodedRecord decoded = rfic::DecodeRecord(block, cardSerial);
    EXPECT_TRUE(decoded.CheckOk);
    EXPECT_EQ(decoded.Record.CardNumber, 0x000102u);
    EXPECT_EQ(decoded.Record.UnitCode[0], 0x12);
    EXPECT_EQ(decoded.Record.UnitCode[1], 0x34);
}

TEST(WindowsCard, APortMappedToNothingIsNotThere)
{
    EXPECT_EQ(rf_init(5, 115200), ICCRF_EPORT); // COM6: the fixture maps it to no file
}

} // namespace
