// The PC/SC backend on Windows: the module that the reader library loads
// for a pcsc: port, on the system's winscard.
#include "devices/iccrf/ReaderBackend.h"
#include "devices/iccrf/iccrf_ext.h"
#include "shared/ShareApi.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

} // namespace
