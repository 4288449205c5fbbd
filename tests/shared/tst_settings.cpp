#include "platform/core/Dialogs.h"
#include "platform/core/SysUtils.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::vector<QString> errors;
    QString config() const { return dir.filePath(QStringLiteral("KelvoConfig.ini")); }
    QString keyFile() const { return dir.filePath(QStringLiteral("key.dtu")); }

    void SetUp() override
    {
        AppPath = dir.path();
        ActiveIniFile.clear();
        SetMessageBoxHook([this](const TMessageBoxCall &c) {
            EXPECT_EQ(c.Caption, QStringLiteral("Error"));
            EXPECT_EQ(c.Type, uint32_t(MB_OK | MB_ICONHAND));
            errors.push_back(c.Text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        ActiveIniFile.clear();
    }
    static void write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
};

} // namespace

TEST_F(SettingsTest, IntegerValuesFollowTheNumberRules)
{
    const std::pair<QByteArray, int32_t> cases[]
        = { { "0x02", 2 }, { "two", 0 }, { "", 0 }, { " 3", 3 }, { "$0A", 10 } };
    for (const auto &[stored, value] : cases) {
        write(config(), "[communication]\nCommPort=" + stored + "\n");
        EXPECT_EQ(VarToInt(ReadIniValue(ivkInteger, "communication", "CommPort")), value) << stored.toStdString();
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, EachKindRoundTripsAndMissingKeysGiveDefaults)
{
    EXPECT_TRUE(WriteIniValue(ivkText, "s", "t", QStringLiteral("文本")));
    EXPECT_TRUE(WriteIniValue(ivkInteger, "s", "i", QStringLiteral("-42")));
    EXPECT_TRUE(WriteIniValue(ivkFloat, "s", "f", 2.25));
    EXPECT_TRUE(WriteIniValue(ivkBoolean, "s", "b", true));
    const TDateTime when = DateTimeFromQt(QDateTime(QDate(2026, 12, 31), QTime(13, 45, 30)));
    EXPECT_TRUE(WriteIniValue(ivkDate, "s", "d", when));
    EXPECT_TRUE(WriteIniValue(ivkDateTime, "s", "dt", when));
    EXPECT_TRUE(WriteIniValue(ivkTime, "s", "tm", when));

    EXPECT_EQ(ReadIniValue(ivkText, "s", "t"), TVariant(QStringLiteral("文本")));
    EXPECT_EQ(ReadIniValue(ivkInteger, "s", "i"), TVariant(int32_t(-42)));
    EXPECT_EQ(ReadIniValue(ivkFloat, "s", "f"), TVariant(2.25));
    EXPECT_EQ(ReadIniValue(ivkBoolean, "s", "b"), TVariant(true));
    EXPECT_EQ(std::get<TDateTime>(ReadIniValue(ivkDate, "s", "d")).Value, std::floor(when.Value));
    EXPECT_NEAR(std::get<TDateTime>(ReadIniValue(ivkDateTime, "s", "dt")).Value, when.Value, 1e-6);
    EXPECT_NEAR(std::get<TDateTime>(ReadIniValue(ivkTime, "s", "tm")).Value, when.Value - std::floor(when.Value), 1e-6);

    EXPECT_EQ(ReadIniValue(ivkText, "s", "none"), TVariant(QString()));
    EXPECT_EQ(ReadIniValue(ivkInteger, "s", "none"), TVariant(int32_t(0)));
    EXPECT_EQ(ReadIniValue(ivkFloat, "s", "none"), TVariant(0.0));
    EXPECT_EQ(ReadIniValue(ivkBoolean, "s", "none"), TVariant(false));
    const double now = Now().Value;
    EXPECT_NEAR(std::get<TDateTime>(ReadIniValue(ivkDate, "s", "none")).Value, now, 1e-3);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, UnknownKindDoesNothingSilently)
{
    EXPECT_FALSE(WriteIniValue(7, "communication", "CommPort", int32_t(1)));
    EXPECT_FALSE(QFile::exists(config()));
    EXPECT_TRUE(VarIsEmpty(ReadIniValue(7, "communication", "CommPort")));
    EXPECT_EQ(VarToInt(ReadIniValue(-1, "communication", "CommPort")), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(SettingsTest, FailuresShowTheirMessageAndReturnEmptyOrFalse)
{
    write(config(), "[communication]\nCommPort=1\n");
    QFile::setPermissions(config(), QFileDevice::ReadOwner);
    EXPECT_FALSE(WriteIniValue(ivkInteger, "communication", "CommPort", int32_t(2)));
    EXPECT_FALSE(WriteIniValue(ivkInteger, "communication", "CommPort", QStringLiteral("two"))); // no conversion
    QFile::setPermissions(config(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(errors, (std::vector<QString> { "Write ini file error!", "Write ini file error!" }));
    EXPECT_EQ(VarToInt(ReadIniValue(ivkInteger, "communication", "CommPort")), 1);

    errors.clear();
    ActiveIniFile = dir.path(); // a directory cannot be read as a file
    EXPECT_TRUE(VarIsEmpty(ReadIniValue(ivkInteger, "communication", "CommPort")));
    EXPECT_EQ(errors, std::vector<QString> { "Read ini file error!" });
}

TEST_F(SettingsTest, OnceTheKeyFileIsActiveReadsAndWritesGoThere)
{
    write(config(), "[communication]\nCommPort=1\n");
    EXPECT_EQ(SettingsFileName(), config());
    ActiveIniFile = keyFile();
    EXPECT_TRUE(WriteIniValue(ivkInteger, "communication", "CommPort", int32_t(2)));
    EXPECT_EQ(VarToInt(ReadIniValue(ivkInteger, "communication", "CommPort")), 2);

    // The next start reads the old value from KelvoConfig.ini.
    ActiveIniFile.clear();
    LoadSystemConfig();
    EXPECT_EQ(ReaderInfo.CommPort.load(), 1);
}

TEST_F(SettingsTest, LoadSystemConfigReadsTheSixKeys)
{
    write(config(),
        "[communication]\r\nReaderType=3\r\nCardtype=M1\r\nCommPort=0x02\r\nbaund=115200\r\n"
        "[SysConfig]\r\nBEEPOK=20\r\nBEEPERR=30\r\n");
    ReaderInfo.ReaderHandle = 5;
    LoadSystemConfig();
    EXPECT_EQ(ReaderInfo.ReaderType, 3);
    EXPECT_EQ(ReaderInfo.CardType, QStringLiteral("M1"));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);
    EXPECT_EQ(ReaderInfo.Baud, 115200);
    EXPECT_EQ(BeepOk, 20);
    EXPECT_EQ(BeepErr, 30);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 5); // not touched

    // No "communication" section and a BEEPERR that is no number: zeros, and start-up goes on.
    write(config(), "[SysConfig]\nBEEPERR=loud\n");
    LoadSystemConfig();
    EXPECT_EQ(ReaderInfo.CommPort.load(), 0);
    EXPECT_EQ(ReaderInfo.Baud, 0);
    EXPECT_EQ(ReaderInfo.ReaderType, 0);
    EXPECT_EQ(ReaderInfo.CardType, QString());
    EXPECT_EQ(BeepOk, 0);
    EXPECT_EQ(BeepErr, 0);
    EXPECT_TRUE(errors.empty());
    ReaderInfo.ReaderHandle = 0;
}

TEST_F(SettingsTest, ProgramInTheRootDirectory)
{
    AppPath = QStringLiteral("/");
    EXPECT_EQ(SettingsFileName(), QStringLiteral("/KelvoConfig.ini"));
}
