// The PC/SC backend on Windows: the module that the reader library loads
// for a pcsc: port, on the system's winscard; under Wine 10 and later,
// whose winscard reaches pcsc-lite, a management card written through it
// on the virtual reader that the fixture starts (vpcd-card).
#include "ManagementCard.h"

#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/iccrf_ext.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include <winscard.h>

namespace {

// Maps COM4 as line says, in a map file of dir's that ICCRF_CONF names
// until the next rf_init has read it.
void MapCom4(const QTemporaryDir &dir, const char *line)
{
    const QString conf = dir.filePath(QStringLiteral("iccrf.conf"));
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(line);
    file.close();
    qputenv("ICCRF_CONF", conf.toUtf8());
}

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
    MapCom4(dir, "COM4=pcsc:No reader has this name\r\n");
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
    MapCom4(dir, "COM4=pcsc:Varnel\r\n");
    const int32_t handle = rf_init(3, 115200);
    qunsetenv("ICCRF_CONF");
    ASSERT_GT(handle, 0);
    WriteAndCheckManagementCard(handle, dump, { 0x65, 0x43, 0x21 }, 0x000203);
}

} // namespace
