// Kills a process that writes one setting over and over at random moments and
// checks that the file always holds the old or the new value, with every
// other line as it was, and that temporary files do not pile up: a kill may
// leave one, which the next write removes.
#include "platform/core/IniFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>

TEST(SettingsUnderCrashes, EveryKillLeavesOldOrNewValue)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("KelvoConfig.ini"));
    const QByteArray before = "; installation settings\r\n[communication]\r\nCommPort=2\r\nbaund=115200\r\n";
    const QByteArray after = "\r\n[SysConfig]\r\nBEEPOK=20\r\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before + "\r\n[s]\r\nk=v0\r\n" + after);
    }
    const QString writer = QCoreApplication::applicationDirPath() + QStringLiteral("/ini_writer");
    std::mt19937 rng(20261231);
    std::uniform_int_distribution<int> delayMs(0, 8);

    constexpr int total = 1000;
    int next = 1; // the first value not yet known to be written
    int kills = 0, torn = 0; // torn: the kill came after the rename of a write it had not reported
    int mostLeft = 0; // temporary files beside the settings file after a run
    while (next <= total) {
        QProcess p;
        p.start(writer, { path, QString::number(next), QString::number(total - next + 1) });
        ASSERT_TRUE(p.waitForStarted(5000));
        // The kill comes a random time after the writer has started writing,
        // however long it took to start (much longer under a sanitizer).
        while (!p.canReadLine() && p.state() == QProcess::Running)
            p.waitForReadyRead(1000);
        ASSERT_EQ(p.readLine(), QByteArray("ready\n"));
        const bool killed = !p.waitForFinished(delayMs(rng));
        if (killed) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            ASSERT_TRUE(p.waitForFinished(5000));
            ++kills;
        } else {
            ASSERT_EQ(p.exitCode(), 0);
        }
        const QList<QByteArray> done = p.readAllStandardOutput().split('\n');
        int last = next - 1;
        for (const QByteArray &line : done)
            if (!line.isEmpty())
                last = line.toInt();

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray data = f.readAll();
        const QByteArray old = "v" + QByteArray::number(last);
        const QByteArray inFlight = "v" + QByteArray::number(last + 1);
        const bool isOld = data == before + "\r\n[s]\r\nk=" + old + "\r\n" + after;
        const bool isNew = killed && data == before + "\r\n[s]\r\nk=" + inFlight + "\r\n" + after;
        ASSERT_TRUE(isOld || isNew) << "after write " << last << ":\n" << data.toStdString();
        torn += isNew;
        next = isNew ? last + 2 : last + 1;

        const qsizetype left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size() - 1;
        mostLeft = std::max<int>(mostLeft, static_cast<int>(left));
        ASSERT_LE(left, killed ? 1 : 0) << "temporary files after a run";
    }
    EXPECT_GT(kills, 20);
    // The last write was completed, and each write removes what killed ones left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList { QStringLiteral("KelvoConfig.ini") });
    std::printf("%d kills during %d writes, %d of them after the new file was in place; at most %d temporary "
                "file(s) left at a time\n",
        kills, total, torn, mostLeft);
}
