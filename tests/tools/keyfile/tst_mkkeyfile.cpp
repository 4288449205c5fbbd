// The key-file maker, run as a program, and the files it makes read back
// through the program's own key-file decoding.
#include "issuing/KeyFile.h"
#include "tools/keyfile/KeyFileFormat.h"

#include "platform/core/IniFiles.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const rfic::DesBlock desKey { 0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1 };

class MkKeyFile : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QFile file(deskeyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("133457799BBCDFF1\n");
    }
    QString deskeyPath() const { return m_dir.filePath(QStringLiteral("deskey.hex")); }
    QString keyPath() const { return m_dir.filePath(QStringLiteral("key.dtu")); }

    int run(const QStringList &args, const QByteArray &input = QByteArray())
    {
        QProcess process;
        process.start(QStringLiteral(MKKEYFILE_PATH), args);
        if (!process.waitForStarted(10000))
            return -100;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(10000)) {
            process.kill();
            return -101;
        }
        m_stderr = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -102;
    }
    QStringList args(const QString &sector, const QString &bytes) const
    {
        return { QStringLiteral("--sector"), sector, QStringLiteral("--bytes"), bytes, QStringLiteral("--deskey"),
            deskeyPath(), QStringLiteral("--output"), keyPath() };
    }

    QTemporaryDir m_dir;
    QByteArray m_stderr;
};

TEST_F(MkKeyFile, FileReadsBackAsMadeAndHoldsTheKeyBlockLayout)
{
    ASSERT_EQ(run(args(QStringLiteral("7"), QStringLiteral("5A c3"))
                  << QStringLiteral("--digits") << QStringLiteral("12 34af")),
        0)
        << m_stderr.constData();

    const TIniFile ini(keyPath());
    EXPECT_EQ(ini.ReadString(QStringLiteral("CUSTOMERINF"), QStringLiteral("SECNUM"), QString()), QStringLiteral("7"));
    const QString hex = ini.ReadString(QStringLiteral("CUSTOMERKEY"), QStringLiteral("S07"), QString());
    ASSERT_EQ(hex.size(), 16);
    EXPECT_EQ(hex, hex.toUpper());

    rfic::DesBlock cipher {}, plain {};
    for (int i = 0; i < 8; ++i)
        cipher[i] = static_cast<uint8_t>(hex.mid(2 * i, 2).toUInt(nullptr, 16));
    ASSERT_TRUE(rfic::DesDecryptBlock(desKey, cipher, plain));
    EXPECT_EQ(plain, (rfic::DesBlock { 0x12, 0x34, 0xAF, '5', 'A', 'C', '3', 0x00 }));

    QString error;
    const std::optional<rfic::SectorPin> pin = keyfile::ReadKeyFile(keyPath(), desKey, error);
    ASSERT_TRUE(pin) << error.toStdString();
    EXPECT_EQ(pin->Sector, 7);
    EXPECT_EQ(pin->Digits, (std::array<uint8_t, 6> { 1, 2, 3, 4, 0xA, 0xF }));
    EXPECT_EQ(pin->Byte1, 0x5A);
    EXPECT_EQ(pin->Byte2, 0xC3);
}

TEST_F(MkKeyFile, DigitsFromStandardInputAndEveryByteValueRoundTrips)
{
    for (const auto &[digits, bytes] : { std::pair { "000000", "0000" }, { "FFFFFF", "FFFF" }, { "09af10", "F00F" } }) {
        ASSERT_EQ(run(args(QStringLiteral("0"), QLatin1String(bytes)) << QStringLiteral("--force"),
                      QByteArray(digits) + "\n"),
            0)
            << m_stderr.constData();
        QString error;
        const std::optional<rfic::SectorPin> pin = keyfile::ReadKeyFile(keyPath(), desKey, error);
        ASSERT_TRUE(pin) << error.toStdString();
        const QString d = QString::fromLatin1(digits);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pin->Digits[i], d.mid(i, 1).toUInt(nullptr, 16)) << digits;
        EXPECT_EQ(pin->Byte1, QString::fromLatin1(bytes).left(2).toUInt(nullptr, 16)) << bytes;
        EXPECT_EQ(pin->Byte2, QString::fromLatin1(bytes).right(2).toUInt(nullptr, 16)) << bytes;
    }
}

TEST_F(MkKeyFile, ExistingFileKeepsItsOtherEntries)
{
    {
        TIniFile ini(keyPath());
        ini.WriteString(QStringLiteral("communication"), QStringLiteral("CommPort"), QStringLiteral("2"));
        ini.WriteString(QStringLiteral("CUSTOMERKEY"), QStringLiteral("S01"), QStringLiteral("0123456789ABCDEF"));
    }
    ASSERT_EQ(run(args(QStringLiteral("12"), QStringLiteral("0102"))
                  << QStringLiteral("--digits") << QStringLiteral("654321")),
        0);
    const TIniFile ini(keyPath());
    EXPECT_EQ(
        ini.ReadString(QStringLiteral("communication"), QStringLiteral("CommPort"), QString()), QStringLiteral("2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CUSTOMERKEY"), QStringLiteral("S01"), QString()),
        QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CUSTOMERINF"), QStringLiteral("SECNUM"), QString()), QStringLiteral("12"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CUSTOMERKEY"), QStringLiteral("S12"), QString()).size(), 16);
}

TEST_F(MkKeyFile, AnExistingEntryIsReplacedOnlyWithForce)
{
    ASSERT_EQ(run(args(QStringLiteral("3"), QStringLiteral("0102"))
                  << QStringLiteral("--digits") << QStringLiteral("111111")),
        0);
    QFile file(keyPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray made = file.readAll();
    file.close();

    EXPECT_EQ(run(args(QStringLiteral("3"), QStringLiteral("0102"))
                  << QStringLiteral("--digits") << QStringLiteral("222222")),
        1);
    EXPECT_TRUE(m_stderr.contains("S03")) << m_stderr.constData();
    EXPECT_TRUE(m_stderr.contains("--force")) << m_stderr.constData();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), made);
    file.close();

    ASSERT_EQ(run(args(QStringLiteral("3"), QStringLiteral("0102"))
                  << QStringLiteral("--digits") << QStringLiteral("222222") << QStringLiteral("--force")),
        0)
        << m_stderr.constData();
    QString error;
    const std::optional<rfic::SectorPin> pin = keyfile::ReadKeyFile(keyPath(), desKey, error);
    ASSERT_TRUE(pin) << error.toStdString();
    EXPECT_EQ(pin->Digits, (std::array<uint8_t, 6> { 2, 2, 2, 2, 2, 2 }));
}

// Sixteen makers writing one sector each into the same file at once: every
// entry arrives.
TEST_F(MkKeyFile, MakersSideBySideLoseNoEntry)
{
    std::vector<std::unique_ptr<QProcess>> makers;
    for (int sector = 0; sector < 16; ++sector) {
        makers.push_back(std::make_unique<QProcess>());
        makers.back()->start(QStringLiteral(MKKEYFILE_PATH),
            args(QString::number(sector), QStringLiteral("0102"))
                << QStringLiteral("--digits") << QStringLiteral("123456"));
    }
    for (const auto &maker : makers) {
        ASSERT_TRUE(maker->waitForFinished(30000));
        EXPECT_EQ(maker->exitCode(), 0) << maker->readAllStandardError().constData();
    }
    const TIniFile ini(keyPath());
    for (int sector = 0; sector < 16; ++sector)
        EXPECT_EQ(ini.ReadString(QStringLiteral("CUSTOMERKEY"), KeyEntryName(sector), QString()).size(), 16) << sector;
}

TEST_F(MkKeyFile, BadInputIsRefusedAndNothingWritten)
{
    struct Case
    {
        const char *sector, *bytes, *digits, *deskey;
    };
    const Case cases[] = {
        { "16", "0102", "123456", "133457799BBCDFF1" }, // no such sector
        { "-1", "0102", "123456", "133457799BBCDFF1" },
        { "x", "0102", "123456", "133457799BBCDFF1" },
        { "1", "01020", "123456", "133457799BBCDFF1" }, // five digits for two bytes
        { "1", "01G2", "123456", "133457799BBCDFF1" },
        { "1", "0102", "12345", "133457799BBCDFF1" }, // five key digits
        { "1", "0102", "12345Z", "133457799BBCDFF1" },
        { "1", "0102", "123456", "133457799BBCDF" }, // short DES key
        { "1", "0102", "123456", "133457799BBCDFF1X" },
    };
    for (const Case &c : cases) {
        QFile deskey(deskeyPath());
        ASSERT_TRUE(deskey.open(QIODevice::WriteOnly | QIODevice::Truncate));
        deskey.write(c.deskey);
        deskey.close();
        EXPECT_NE(run(args(QLatin1String(c.sector), QLatin1String(c.bytes))
                      << QStringLiteral("--digits") << QLatin1String(c.digits)),
            0)
            << c.sector << " " << c.bytes << " " << c.digits << " " << c.deskey;
        EXPECT_FALSE(m_stderr.isEmpty());
        EXPECT_FALSE(QFile::exists(keyPath()));
    }
}

TEST(KeyFileRead, ShortOrMissingEntriesAndBadSectorAreReported)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("key.dtu"));
    QString error;
    EXPECT_FALSE(keyfile::ReadKeyFile(path, desKey, error));
    TIniFile ini(path);
    ini.WriteString(QStringLiteral("CUSTOMERINF"), QStringLiteral("SECNUM"), QStringLiteral("three"));
    EXPECT_FALSE(keyfile::ReadKeyFile(path, desKey, error));
    ini.WriteString(QStringLiteral("CUSTOMERINF"), QStringLiteral("SECNUM"), QStringLiteral(" 3 "));
    EXPECT_FALSE(keyfile::ReadKeyFile(path, desKey, error)); // no S03
    ini.WriteString(QStringLiteral("CUSTOMERKEY"), QStringLiteral("S03"), QStringLiteral("0123456789ABCDE"));
    EXPECT_FALSE(keyfile::ReadKeyFile(path, desKey, error));
    ini.WriteString(QStringLiteral("CUSTOMERKEY"), QStringLiteral("S03"), QStringLiteral("0123456789ABCDEF01"));
    const std::optional<rfic::SectorPin> pin = keyfile::ReadKeyFile(path, desKey, error);
    ASSERT_TRUE(pin) << error.toStdString(); // the digits after the 16th are ignored
    EXPECT_EQ(pin->Sector, 3);
    EXPECT_EQ(KeyEntryName(123), QStringLiteral("S23"));
}

} // namespace
