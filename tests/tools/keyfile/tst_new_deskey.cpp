// mkkeyfile --new-deskey: a fresh installation key that the program accepts,
// private to its owner, different each time and never written over anything.
#include "shared/sharefun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class NewDesKey : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    int run(const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral(MKKEYFILE_PATH), args);
        if (!process.waitForFinished(10000)) {
            process.kill();
            return -101;
        }
        m_stderr = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -102;
    }
    QByteArray contents(const QString &file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir m_dir;
    QByteArray m_stderr;
};

TEST_F(NewDesKey, MakesAPrivateKeyThatTheProgramLoadsAndAFreshOneEachTime)
{
    const QString first = path("deskey.hex");
    const QString second = path("other.hex");
    ASSERT_EQ(run({ QStringLiteral("--new-deskey"), first }), 0) << m_stderr.constData();
    ASSERT_EQ(run({ QStringLiteral("--new-deskey"), second }), 0) << m_stderr.constData();

    const QByteArray text = contents(first);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{16}\n$")).match(QString::fromLatin1(text)).hasMatch())
        << text.constData();
    EXPECT_NE(text, contents(second));
    EXPECT_TRUE(LoadDesKey(first));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(NewDesKey, NeverWritesOverAFileOrThroughALink)
{
    const QString existing = path("deskey.hex");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("133457799BBCDFF1\n");
    }
    const QString target = path("elsewhere.hex");
    const QString link = path("link.hex");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    for (const QString &file : { existing, link }) {
        EXPECT_EQ(run({ QStringLiteral("--new-deskey"), file }), 1) << file.toStdString();
        EXPECT_TRUE(m_stderr.contains("never overwritten")) << m_stderr.constData();
    }
    EXPECT_EQ(contents(existing), QByteArray("133457799BBCDFF1\n"));
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(NewDesKey, TellsWhyWhenTheFileCannotBeMadeOrTheOptionsClash)
{
    EXPECT_EQ(run({ QStringLiteral("--new-deskey"), path("missing-dir/deskey.hex") }), 1);
    EXPECT_TRUE(m_stderr.contains("cannot create")) << m_stderr.constData();

    EXPECT_EQ(
        run({ QStringLiteral("--new-deskey"), path("deskey.hex"), QStringLiteral("--sector"), QStringLiteral("3") }),
        2);
    EXPECT_FALSE(QFile::exists(path("deskey.hex")));
}

} // namespace
