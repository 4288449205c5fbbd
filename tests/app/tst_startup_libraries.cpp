// The libraries a start maps into the process. In a test binary of its own:
// a library that another test loaded would stay mapped for the rest of the run.
#include "app/Startup.h"
#include "issuing/Main.h"
#include "journal/CardJournal.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Forms.h"
#include "shared/sharevar.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Whether a file whose name begins with prefix is mapped into this process.
bool Mapped(const QString &prefix)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // Each line ends with the mapped file's path, if any.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1));
        if (QFileInfo(path).fileName().startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

TEST(StartUpLibraries, TheDriverManagerIsLoadedByTheFirstConnectionNotAtStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile key(dir.filePath(QStringLiteral("deskey.hex")));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("0123456789ABCDEF\n");
    key.close();
    SetMessageBoxHook([](const TMessageBoxCall &) { return IDOK; });
    ASSERT_TRUE(StartUp(dir.filePath(QStringLiteral("varnel"))));
    FrmMain->show();
    QCoreApplication::processEvents();

    EXPECT_TRUE(Mapped(QStringLiteral("libiccrf.so"))) << "the device libraries are bound at start";
    EXPECT_FALSE(Mapped(QStringLiteral("libodbc.so")));
    EXPECT_FALSE(Mapped(QStringLiteral("libvarnel_odbc.so")));

    TOdbcConnection journal;
    journal.Open(TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("journal.db"))), 5);
    EXPECT_TRUE(journal.Connected());
    EXPECT_TRUE(Mapped(QStringLiteral("libodbc.so")));

    SetMessageBoxHook({});
    delete FrmMain;
    FrmMain = nullptr;
    ActiveIniFile.clear();
}
