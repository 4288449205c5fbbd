#include "app/QtTranslation.h"
#include "app/Startup.h"
#include "dbconfig/DBConfig.h"
#include "issuing/Main.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Forms.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <vector>

namespace {

class StartUpTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::vector<TMessageBoxCall> boxes;
    QString program() const { return dir.filePath(QStringLiteral("varnel")); }

    void SetUp() override
    {
        SetMessageBoxHook([this](const TMessageBoxCall &c) {
            boxes.push_back(c);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHook({});
        SetIniErrorReporter({});
        delete FrmMain;
        delete FrmDBConfig;
        FrmMain = nullptr;
        FrmDBConfig = nullptr;
        ActiveIniFile.clear();
    }
    void write(const QString &name, const QByteArray &data)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

} // namespace

TEST_F(StartUpTest, WithoutTheKeySettingTheProgramDoesNotStart)
{
    write(QStringLiteral("deskey.hex"), "not a key, but a secret-looking text");
    EXPECT_FALSE(StartUp(program()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Varnel"));
    EXPECT_TRUE(boxes[0].Text.contains(dir.filePath(QStringLiteral("deskey.hex"))));
    EXPECT_FALSE(boxes[0].Text.contains(QStringLiteral("secret")));
    EXPECT_EQ(FrmMain, nullptr);
}

TEST_F(StartUpTest, StartsWithoutACommunicationSectionAndShowsTheMainWindow)
{
    write(QStringLiteral("deskey.hex"), "0123456789ABCDEF\n");
    write(QStringLiteral("KelvoConfig.ini"), "[SysConfig]\nBEEPOK=15\n");
    ReaderInfo.CommPort = 4;
    ReaderInfo.Baud = 9600;
    ASSERT_TRUE(StartUp(program()));
    EXPECT_EQ(Application->Title(), QStringLiteral("Varnel"));
    EXPECT_EQ(AppPath, dir.path());
    EXPECT_EQ(ReaderInfo.CommPort.load(), 0);
    EXPECT_EQ(ReaderInfo.Baud, 0);
    EXPECT_EQ(BeepOk, 15);
    ASSERT_NE(FrmMain, nullptr);
    EXPECT_EQ(Application->MainForm(), FrmMain);

    FrmMain->show();
    EXPECT_TRUE(FrmMain->isVisible());
}

TEST_F(StartUpTest, DatabaseDialogIsBuiltHiddenWhenFirstAskedFor)
{
    write(QStringLiteral("deskey.hex"), "0123456789ABCDEF\n");
    write(QStringLiteral("KelvoConfig.ini"), "[communication]\nCommPort=2\n");
    ASSERT_TRUE(StartUp(program()));
    EXPECT_EQ(FrmDBConfig, nullptr) << "not built at start";
    FrmMain->show();

    TFrmDBConfig *dialog = DBConfigDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FrmDBConfig, dialog);
    EXPECT_EQ(DBConfigDialog(), dialog) << "one dialog for the run";
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Application->MainForm(), FrmMain);
    EXPECT_TRUE(FrmMain->isVisible());
}

TEST_F(StartUpTest, SettingsFailuresShowTheErrorDialogAndNoCoreDumpHoldsTheKey)
{
    write(QStringLiteral("deskey.hex"), "0123456789ABCDEF\n");
    ASSERT_TRUE(StartUp(program()));

    rlimit core {};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    EXPECT_EQ(core.rlim_cur, 0u);
    EXPECT_EQ(core.rlim_max, 0u);
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);

    boxes.clear();
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("KelvoConfig.ini")))); // cannot be written
    EXPECT_FALSE(WriteIniValue(ivkInteger, QStringLiteral("communication"), QStringLiteral("CommPort"), int32_t(2)));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].Text, QStringLiteral("Write ini file error!"));
    EXPECT_EQ(boxes[0].Type, uint32_t(MB_OK | MB_ICONHAND));
}

// Settings that cannot be read: a box for each of the start's six reads,
// and one, not three, for the journal's keys.
TEST_F(StartUpTest, UnreadableSettingsGiveOneBoxForTheJournalsThreeKeys)
{
    write(QStringLiteral("deskey.hex"), "0123456789ABCDEF\n");
    ASSERT_TRUE(QDir().mkdir(dir.filePath(QStringLiteral("KelvoConfig.ini"))));
    ASSERT_TRUE(StartUp(program()));
    ASSERT_EQ(boxes.size(), 7u);
    for (const TMessageBoxCall &box : boxes)
        EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Read ini file error!"))) << box.Text.toStdString();
}

// A journal that cannot record says so once at start, with its cause,
// before the first card is refused for it.
TEST_F(StartUpTest, AJournalThatCannotRecordIsToldAtStart)
{
    write(QStringLiteral("deskey.hex"), "0123456789ABCDEF\n");
    const QString missing = dir.filePath(QStringLiteral("no/such/dir/journal.db"));
    write(QStringLiteral("KelvoConfig.ini"),
        "[Journal]\nConnectionString=Driver={SQLite3};Database=" + missing.toUtf8() + ";\n");
    ASSERT_TRUE(StartUp(program()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].Text.startsWith(QStringLiteral("发卡记录无法写入，写卡将被拒绝：\n") + missing))
        << boxes[0].Text.toStdString();
    EXPECT_EQ(boxes[0].Type, uint32_t(MB_OK | MB_ICONHAND));

    // The journal disabled, or one that can record: nothing is said.
    for (const QByteArray &journal :
        { QByteArray("[Journal]\nEnabled=0\nConnectionString=Driver={SQLite3};Database=") + missing.toUtf8() + ";\n",
            QByteArray() }) {
        delete FrmMain;
        FrmMain = nullptr;
        boxes.clear();
        write(QStringLiteral("KelvoConfig.ini"), journal);
        ASSERT_TRUE(StartUp(program()));
        EXPECT_TRUE(boxes.empty()) << boxes[0].Text.toStdString();
    }
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("journal.db"))));
}

TEST(QtTranslationTest, QtsOwnTextsComeInChineseWhateverTheSessionsLocale)
{
    QTranslator *translator = LoadQtTranslation(*Application);
    ASSERT_NE(translator, nullptr) << "Qt's translations are missing: apt-get install qt6-translations-l10n";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "&Open"), QStringLiteral("打开(&O)"));
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral("粘贴"))) << texts.join(u'|').toStdString();
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
