// Several processes writing keys of their own into one settings file at the
// same moment: every key arrives, whether the file is replaced beside itself
// or, in a directory the writers cannot change, rewritten in place.
#include "Operator.h"
#include "platform/core/IniFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(SettingsSideBySide, NoUpdateIsLost)
{
    constexpr int writers = 6, keysEach = 40;
    Operator op;
    QString why;
    if (!op.Prepare(QStringLiteral("ini_writer"), &why))
        GTEST_SKIP() << why.toStdString();

    for (const bool inPlace : { false, true }) {
        SCOPED_TRACE(inPlace ? "rewritten in place" : "replaced beside");
        QTemporaryDir dir;
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        // The shared file and a link to it: half the writers use each name.
        const QString file = dir.filePath(QStringLiteral("KelvoConfig.ini"));
        const QString link = dir.filePath(QStringLiteral("key.dtu"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("; shared settings\r\n[communication]\r\nCommPort=2\r\n");
        }
        ASSERT_TRUE(QFile::link(file, link));
        if (inPlace) {
            // The writers may change the file but not the directory.
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), -1, op.Gid), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0664), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), Operator::IsRoot() ? 0755 : 0555), 0);
        }
        const ino_t before = inodeOf(file);

        std::vector<std::unique_ptr<QProcess>> running;
        for (int w = 0; w < writers; ++w) {
            running.push_back(std::make_unique<QProcess>());
            const QStringList args { w % 2 ? link : file, QStringLiteral("1"), QString::number(keysEach),
                QStringLiteral("w%1_").arg(w) };
            if (inPlace)
                op.Start(*running.back(), args);
            else
                running.back()->start(QCoreApplication::applicationDirPath() + QStringLiteral("/ini_writer"), args);
        }
        for (const auto &p : running) {
            ASSERT_TRUE(p->waitForFinished(120000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().constData();
        }
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);

        EXPECT_TRUE(QFileInfo(link).isSymLink());
        if (inPlace) { // (a replaced file may get its old inode number back)
            EXPECT_EQ(inodeOf(file), before);
        }
        const TIniFile ini(file);
        EXPECT_EQ(ini.ReadString(QStringLiteral("communication"), QStringLiteral("CommPort"), QString()),
            QStringLiteral("2"));
        int lost = 0;
        for (int w = 0; w < writers; ++w)
            for (int i = 1; i <= keysEach; ++i)
                lost += ini.ReadString(QStringLiteral("s"), QStringLiteral("w%1_%2").arg(w).arg(i), QString())
                    != QStringLiteral("v%1").arg(i);
        EXPECT_EQ(lost, 0) << "of " << writers * keysEach;
    }
}
