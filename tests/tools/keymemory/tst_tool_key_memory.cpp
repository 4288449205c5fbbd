// mkkeyfile reads the installation's DES key: from its start, before it
// reads anything, its core size limit is 0, so that no dump of the process
// can hold the key. It is watched while it waits for the key digits on its
// standard input.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The "Max core file size" line of a process's limits, soft and hard.
QString CoreLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (QByteArray line = limits.readLine(); !line.isEmpty(); line = limits.readLine())
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(26)).simplified();
    return {};
}

} // namespace

TEST(ToolKeyMemory, MkkeyfileAllowsNoCoreDump)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile desKey(dir.filePath(QStringLiteral("deskey.hex")));
    ASSERT_TRUE(desKey.open(QIODevice::WriteOnly));
    desKey.write("0123456789ABCDEF\n");
    desKey.close();

    QProcess tool;
    tool.start(QStringLiteral(MKKEYFILE_PATH),
        { QStringLiteral("--sector"), QStringLiteral("3"), QStringLiteral("--bytes"), QStringLiteral("5AC3"),
            QStringLiteral("--deskey"), desKey.fileName(), QStringLiteral("--output"),
            dir.filePath(QStringLiteral("key.dtu")) });
    ASSERT_TRUE(tool.waitForStarted(5000));
    // Until the tool has come as far as its input, the limits are the test's.
    QString limits;
    for (int i = 0; i < 500 && limits != QStringLiteral("0 0 bytes"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        limits = CoreLimits(tool.processId());
    }
    EXPECT_EQ(limits.toStdString(), "0 0 bytes");
    tool.write("1A2B3C\n");
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(15000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("key.dtu"))));
}
