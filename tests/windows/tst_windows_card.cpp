// The device libraries on Windows: the port map, and a management card
// written through COM3, which the fixture maps to the Linux PN532 emulator.
#include "ManagementCard.h"

#include "devices/iccrf/PortMap.h"
#include "devices/iccrf/iccrf_ext.h"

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
    WriteAndCheckManagementCard(handle, dump, { 0x12, 0x34, 0x56 }, 0x000102);
}

TEST(WindowsCard, APortMappedToNothingIsNotThere)
{
    EXPECT_EQ(rf_init(5, 115200), ICCRF_EPORT); // COM6: the fixture maps it to no file
}

} // namespace
