// The database settings dialog on the offscreen platform: its controls, the
// fields each type shows, the connection test through a backend the test controls and
// through the real drivers, and the saving of the settings.
#include "DBFixtures.h"
#include "LoopbackServer.h"
#include "TdsLoginServer.h"
#include "dbconfig/DBConfig.h"
#include "dbconfig/OpenDialog.h"
#include "platform/ado/ADODB.h"
#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "platform/core/SysUtils.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace {

// Put into DesKey before each test. The cipher texts expected in the save tests hold for this key
// alone, so a change here means working them out again.
constexpr std::array<uint8_t, 8> testKey { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF };

// A backend whose answers the test decides: Accept gets each string opened.
struct FakeBackend
{
    // Strings in the order they were tried, refused ones included.
    QStringList Opened;
    std::function<bool(const QString &)> Accept = [](const QString &) { return true; };
    bool Connected = false;
    // Stays -1 until the first Open, so a test can tell an unset time-out from a passed one.
    int LoginTimeout = -1;
};

// Holds no state of its own: everything lives in the shared FakeBackend, which the test can still
// read and change after the connection has taken ownership of the driver.
class FakeDriver final : public TConnectionDriver
{
public:
    explicit FakeDriver(std::shared_ptr<FakeBackend> backend)
        : m_backend(std::move(backend))
    {
    }
    void Open(const QString &connectionString, int loginTimeout) override
    {
        // Recorded before Accept is asked, so a test can count the attempts that failed as well.
        m_backend->Opened.append(connectionString);
        m_backend->LoginTimeout = loginTimeout;
        // A refusal is an exception, and Connected keeps the value it had before the call.
        if (!m_backend->Accept(connectionString))
            throw Exception(QStringLiteral("Login failed."));
        m_backend->Connected = true;
    }
    void Close() override { m_backend->Connected = false; }
    bool Connected() const override { return m_backend->Connected; }

private:
    std::shared_ptr<FakeBackend> m_backend;
};

// Gives each test its own folder for settings, freshly reset globals and a form of its own.
// Message boxes go to a hook that records and answers them, so no test waits for a user. The tests
// either replace the form's driver through useFake or leave the real one in place.
class DBConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown, which copes with a Form that
        // is still null.
        ASSERT_TRUE(m_dir.isValid());
        AppPath = m_dir.path();
        // Emptied so that a path set during an earlier test is not carried into this one.
        ActiveIniFile.clear();
        SystemConfig = TSystemConfig();
        DesKey = testKey;
        // The box is recorded first, then OnBox runs, then the answer is returned. OnBox can
        // therefore change the surroundings while the dialog is still waiting inside its message
        // box call.
        SetMessageBoxHook([this](const TMessageBoxCall &call) {
            Boxes.push_back(call);
            if (OnBox)
                OnBox(call);
            // Yes/No questions get the answer the test chose; other boxes are answered with OK.
            if ((call.Type & MB_TYPEMASK) == MB_YESNO)
                return ConfirmAnswer;
            // The cast gives both returns the same type, which a lambda without a declared return
            // type requires.
            return int32_t(IDOK);
        });
        SetIniErrorReporter(ShowErrorDialog); // as the program's start-up sets it
        // The form comes last, so that the globals, the key and the hooks are already in place
        // while it is built.
        Form.reset(NewForm<TFrmDBConfig>());
    }

    void TearDown() override
    {
        // The form goes first, while the hooks it might still call are installed. The message box
        // hook captures this fixture and has to be removed before the fixture is destroyed.
        Form.reset();
        SetIniErrorReporter({});
        SetMessageBoxHook({});
        SystemConfig = TSystemConfig();
    }

    // Replaces the form's driver and returns the state behind the new one. Calling it again within
    // a test starts over with an empty list of opened strings and an Accept that takes everything.
    std::shared_ptr<FakeBackend> useFake()
    {
        auto backend = std::make_shared<FakeBackend>();
        Form->ADOConnection1->SetDriver(std::make_unique<FakeDriver>(backend));
        return backend;
    }

    // Loads the record into the dialog by showing it. Tests that check hasFocus need this, because
    // a widget has the focus only in an active window. A failed ASSERT leaves this helper but not
    // the calling test.
    void showWithConfig(const TSystemConfig &config)
    {
        SystemConfig = config;
        Form->show();
        Form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // Fills the fields for a test on type and clears the boxes seen so far.
    void fill(int type, const QString &name, const QString &server, const QString &account, const QString &password)
    {
        Form->ComboBox_DBtype->setCurrentIndex(type);
        // Setting the index from code does not emit activated, which Qt keeps for a pick by the
        // user, so the handler is called directly.
        Form->ComboBox_DBtypeChange();
        Form->Edit_DBName->SetText(name);
        Form->Edit_Server->SetText(server);
        Form->Edit_account->SetText(account);
        Form->Edit_password->SetText(password);
        // Cleared last, so that boxTexts afterwards holds just what the step under test has shown.
        Boxes.clear();
    }

    // Reads a key back as text. A key that was not written compares equal to an empty string,
    // which is how the tests check that nothing was saved.
    QString ini(const QString &section, const QString &key) { return VarToStr(ReadIniValue(ivkText, section, key)); }

    // The raw bytes, for checks that the ini reader would hide, such as blanks around a value. A
    // file that is missing or cannot be opened gives an empty array.
    QByteArray settingsFile() const
    {
        QFile file(m_dir.filePath(QStringLiteral("KelvoConfig.ini")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The texts in the order shown. Comparing the whole list also catches a box too many or one
    // missing.
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const TMessageBoxCall &box : Boxes)
            texts.append(box.Text);
        return texts;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TFrmDBConfig> Form;
    std::vector<TMessageBoxCall> Boxes;
    // Runs inside the hook for each box, after it was recorded; empty means no extra action.
    std::function<void(const TMessageBoxCall &)> OnBox;
    // The reply to Yes/No questions; set it to IDNO before the step that asks.
    int32_t ConfirmAnswer = IDYES;
};

// The full string for the values cards, db1, sa and secret that the tests type in. The fake
// backend compares strings exactly, so the order of the parts counts.
const QString sqlFirst = QStringLiteral("Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;"
                                        "Initial Catalog=cards;Data Source=db1;Use Procedure for Prepare=1;"
                                        "Auto Translate=True;Packet Size=4096;");
// The second attempt for the same database and server: integrated security takes the place of the
// account and password, and Persist Security Info turns to False.
const QString sqlIntegrated = QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                                             "Initial Catalog=cards;Data Source=db1;Use Procedure for Prepare=1;"
                                             "Auto Translate=True;Packet Size=4096;");

TEST_F(DBConfigTest, DesignAndFirstShowWithEmptySettings)
{
    // These are the values the form is built with. They must be checked before the first showing,
    // which replaces some of them with the contents of SystemConfig.
    EXPECT_EQ(Form->Caption(), QStringLiteral("数据参数设置"));
    EXPECT_EQ(Form->BorderStyle(), TBorderStyle::bsDialog);
    EXPECT_EQ(Form->ClientWidth(), 479);
    EXPECT_EQ(Form->ClientHeight(), 320);
    EXPECT_EQ(Form->Edit_Server->Text(), QStringLiteral("(local)"));
    QStringList entries;
    for (int i = 0; i < Form->ComboBox_DBtype->count(); ++i)
        entries.append(Form->ComboBox_DBtype->itemText(i));
    // The positions matter: the index is what DBType stores, so 0 is Access, 1 Excel, 2 SQL Server
    // and 3 the empty entry.
    EXPECT_EQ(entries,
        QStringList({ QStringLiteral("microsoft access driver (*.mdb)"),
            QStringLiteral("microsoft excel driver (*.xls)"), QStringLiteral("sql server"), QString() }));
    EXPECT_FALSE(Form->ComboBox_DBtype->isEditable());
    EXPECT_EQ(Form->PageControl1->count(), 1);
    EXPECT_EQ(Form->PageControl1->tabText(0), QStringLiteral("数据库参数设置"));
    const QString hint = QStringLiteral("请输入合法的数据库别名，(A~Z，a~z,0~9)，建议使用系统默认值！！");
    EXPECT_EQ(Form->Edit_Server->toolTip(), hint);
    EXPECT_EQ(Form->Edit_DBName->toolTip(), hint);
    EXPECT_EQ(Form->Edit_password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Form->Edt_TimeOut->MinValue(), 1);
    EXPECT_EQ(Form->Edt_TimeOut->MaxValue(), 30);
    EXPECT_EQ(Form->ConnectBtn->Caption(), QStringLiteral("连接测试&T"));
    EXPECT_EQ(Form->SaveConBtn->Caption(), QStringLiteral("保    存&S"));
    EXPECT_EQ(Form->BitBtn2->Caption(), QStringLiteral("OK"));
    EXPECT_EQ(Form->BitBtn2->ModalResult(), mrOk);
    EXPECT_TRUE(Form->BitBtn2->Default());
    EXPECT_EQ(Form->BitBtn4->Caption(), QStringLiteral("E&xit"));
    EXPECT_EQ(Form->BitBtn4->ModalResult(), mrCancel);
    EXPECT_EQ(Form->ADOConnection1->Provider(), QStringLiteral("SQLOLEDB.1"));
    EXPECT_FALSE(Form->ADOConnection1->Connected());
    for (const char *label : { "Label9", "Label_server", "Label6", "Label1", "Label2", "Label7", "Label8" })
        EXPECT_NE(Form->findChild<TLabel *>(QLatin1StringView(label)), nullptr) << label;
    EXPECT_EQ(Form->findChild<TLabel *>(QStringLiteral("Label7"))->Caption(), QStringLiteral("帐     号："));

    // Showing overwrites the design texts: the server field goes from (local) to empty, and the
    // time-out stands at its lower limit of 1.
    showWithConfig(TSystemConfig());
    EXPECT_EQ(Form->ComboBox_DBtype->currentIndex(), 0);
    EXPECT_EQ(Form->Edit_Server->Text(), QString());
    EXPECT_EQ(Form->Edit_DBName->Text(), QString());
    EXPECT_EQ(Form->Edt_TimeOut->Value(), 1);
    EXPECT_FALSE(Form->Edit_Server->isVisible());
    EXPECT_FALSE(Form->Label_server->isVisible());
    EXPECT_TRUE(Form->DBBtn->isVisible());

    // Tab order with every row shown: type, server, name, account, password,
    // the two page buttons, the time-out, then the two closing buttons.
    Form->ComboBox_DBtype->setCurrentIndex(2);
    // Makes the server row visible; a hidden field would be left out of the tab order.
    Form->ComboBox_DBtypeChange();
    Form->ComboBox_DBtype->setFocus();
    QList<QWidget *> order { QApplication::focusWidget() };
    // Nine Tab presses from the first control give the ten entries of the expected list, stopping
    // short of the wrap back to the start.
    for (int i = 0; i < 9; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget());
    }
    const QList<QWidget *> expected { Form->ComboBox_DBtype, Form->Edit_Server, Form->Edit_DBName, Form->Edit_account,
        Form->Edit_password, Form->ConnectBtn, Form->SaveConBtn, Form->Edt_TimeOut, Form->BitBtn2, Form->BitBtn4 };
    EXPECT_EQ(order, expected);
}

TEST_F(DBConfigTest, ShowsTheRecordAndTheTypeRuleFollowsThePick)
{
    TSystemConfig config;
    config.DBType = 2;
    // The outer blanks are deliberate: the field has to show them as stored.
    config.DataSource = QStringLiteral(" cards ");
    config.Server = QStringLiteral("db1");
    config.UserID = QStringLiteral("sa");
    config.Password = QStringLiteral("secret");
    // Above the spin box's limit of 30, so the dialog shows 30 for it.
    config.TimeOut = 45;
    showWithConfig(config);
    EXPECT_EQ(Form->ComboBox_DBtype->currentIndex(), 2);
    EXPECT_EQ(Form->Edit_DBName->Text(), QStringLiteral(" cards "));
    EXPECT_EQ(Form->Edit_Server->Text(), QStringLiteral("db1"));
    EXPECT_EQ(Form->Edit_account->Text(), QStringLiteral("sa"));
    EXPECT_EQ(Form->Edit_password->Text(), QStringLiteral("secret"));
    EXPECT_EQ(Form->Edt_TimeOut->Value(), 30);
    EXPECT_TRUE(Form->Edit_Server->isVisible());
    EXPECT_TRUE(Form->Label_server->isVisible());
    EXPECT_FALSE(Form->DBBtn->isVisible());

    // The empty entry changes neither row; Excel hides the server like Access.
    Form->ComboBox_DBtype->setCurrentIndex(3);
    // Emitted by hand to go through the signal connection, as a user's pick would; the fill helper
    // calls the handler directly and would not notice a lost connection.
    emit Form->ComboBox_DBtype->activated(3);
    EXPECT_TRUE(Form->Edit_Server->isVisible());
    EXPECT_FALSE(Form->DBBtn->isVisible());
    Form->ComboBox_DBtype->setCurrentIndex(1);
    emit Form->ComboBox_DBtype->activated(1);
    EXPECT_FALSE(Form->Edit_Server->isVisible());
    EXPECT_FALSE(Form->Label_server->isVisible());
    EXPECT_TRUE(Form->DBBtn->isVisible());
}

TEST_F(DBConfigTest, ClosingButtonsEndAModalShowing)
{
    // ShowModal blocks until the dialog closes, so the click has to be queued beforehand. A zero
    // timer fires as soon as the modal event loop runs.
    QTimer::singleShot(0, Form->BitBtn2, &QPushButton::click);
    EXPECT_EQ(Form->ShowModal(), mrOk);
    QTimer::singleShot(0, Form.get(), [this] { QTest::keyClick(Form->Edit_DBName, Qt::Key_Escape); });
    EXPECT_EQ(Form->ShowModal(), mrCancel);
    // Neither way of closing writes settings; saving belongs to the save button.
    EXPECT_TRUE(settingsFile().isEmpty());
}

TEST_F(DBConfigTest, BrowsePutsThePickedPathIntoTheName)
{
    QString title;
    QString filter;
    // An empty optional stands for a cancelled file dialog.
    std::optional<QString> answer = QStringLiteral("/data/卡片 库.mdb");
    // The runner takes the place of the real file dialog. It captures by reference, so resetting
    // answer later changes what the next call returns.
    Form->OpenDialog1->SetRunner([&](const QString &t, const QString &f) {
        title = t;
        filter = f;
        return answer;
    });
    Form->Edit_DBName->SetText(QStringLiteral("old.mdb"));
    Form->DBBtn->click();
    EXPECT_EQ(title, QStringLiteral("指定数据库的路径"));
    // The runner receives just the description, while the Filter property checked next keeps the
    // full form with the pattern after the bar.
    EXPECT_EQ(filter, QStringLiteral("Database file (*.mdb)"));
    EXPECT_EQ(Form->OpenDialog1->Filter(), QStringLiteral("Database file (*.mdb)|*.mdb"));
    EXPECT_EQ(Form->Edit_DBName->Text(), QStringLiteral("/data/卡片 库.mdb"));

    // After a cancel, the name picked before stays in the field.
    answer.reset();
    Form->DBBtnClick();
    EXPECT_EQ(Form->Edit_DBName->Text(), QStringLiteral("/data/卡片 库.mdb"));
}

TEST_F(DBConfigTest, BlankNameOrServerIsRefusedWithTheFocusMoved)
{
    showWithConfig(TSystemConfig());
    const auto backend = useFake();
    // A marker: a refusal for a blank field has to return before the connection string is touched.
    // Types that cannot be tested empty it instead.
    SystemConfig.ConnectionString = QStringLiteral("before");

    // Spaces and a tab count as blank, not just an empty text.
    fill(0, QStringLiteral(" \t "), QString(), QString(), QString());
    // The focus starts on a field that is not at fault, so the check below proves that the refusal
    // moved it.
    Form->Edit_account->setFocus();
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("数据库名称不能为空！") }));
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("错误"));
    // Owned by the form, so the message belongs to this dialog.
    EXPECT_EQ(Boxes[0].Owner, Form.get());
    EXPECT_TRUE(Form->Edit_DBName->hasFocus());

    // Only SQL Server needs a server: Access ignores the blank one.
    fill(2, QStringLiteral("cards"), QStringLiteral("  "), QString(), QString());
    Form->Edit_account->setFocus();
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("数据库服务器名称不能为空！") }));
    EXPECT_TRUE(Form->Edit_Server->hasFocus());
    // Both refusals came before the driver was asked to open anything.
    EXPECT_TRUE(backend->Opened.isEmpty());
    EXPECT_EQ(SystemConfig.ConnectionString, QStringLiteral("before"));

    fill(0, QStringLiteral("a.mdb"), QStringLiteral("  "), QString(), QString());
    // With false the success message is left out, but the result is still true. Saving relies on
    // this quiet form.
    EXPECT_TRUE(Form->TestConnection(false));
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(DBConfigTest, AccessTestUsesTheTypedTextsAndTheTimeOut)
{
    const auto backend = useFake();
    // The blanks around the name have to reach the driver, so the expected string quotes it.
    // Server and account are filled in to show that an Access string carries neither.
    fill(0, QStringLiteral(" my db.mdb "), QStringLiteral("ignored"), QStringLiteral("ignored"), QStringLiteral("pw"));
    Form->Edt_TimeOut->SetValue(7);
    Form->ConnectBtn->click();

    const QString expected = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\" my db.mdb \";"
                                            "Persist Security Info=False;Jet OLEDB:Database Password=pw;"
                                            "Persist Security Info=True;");
    EXPECT_EQ(backend->Opened, QStringList({ expected }));
    // The time-out field sets the command time-out, here 7; the login keeps its own limit of 15.
    EXPECT_EQ(backend->LoginTimeout, 15);
    EXPECT_EQ(Form->ADOConnection1->CommandTimeout(), 7);
    // A test closes the connection again even when it succeeded.
    EXPECT_FALSE(Form->ADOConnection1->Connected());
    EXPECT_EQ(SystemConfig.ConnectionString, expected);
    ASSERT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库成功!") }));
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("提示"));
    // The kind of login is recorded for SQL Server alone, so an Access test leaves the key
    // unwritten.
    EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("CNTYPE")), QString());

    backend->Accept = [](const QString &) { return false; };
    Boxes.clear();
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
    EXPECT_EQ(SystemConfig.ConnectionString, expected);
    EXPECT_FALSE(Form->ADOConnection1->Connected());
}

TEST_F(DBConfigTest, SqlServerTriesTheAccountThenTheIntegratedLogin)
{
    // One row per outcome of the two attempts: the account login opens, the integrated login opens
    // after it failed, or both fail.
    struct Case
    {
        bool firstOpens;
        bool secondOpens;
        // The strings expected at the driver, in order. An account login that opens must not be
        // followed by a second attempt.
        QStringList opened;
        bool result;
        // The login that worked: 1 for the account, 2 for the integrated one, empty when both
        // failed and nothing is written.
        QString cnType;
        QString box;
    };
    const Case cases[] = {
        { true, false, { sqlFirst }, true, QStringLiteral("1"), QStringLiteral("连接数据库成功!") },
        { false, true, { sqlFirst, sqlIntegrated }, true, QStringLiteral("2"), QStringLiteral("连接数据库成功!") },
        { false, false, { sqlFirst, sqlIntegrated }, false, QString(), QStringLiteral("连接数据库失败!") },
    };
    for (const Case &c : cases) {
        // Without this the CNTYPE written by the case before would still be read, and the failing
        // case would see 2 instead of an empty value.
        QFile::remove(m_dir.filePath(QStringLiteral("KelvoConfig.ini")));
        const auto backend = useFake();
        backend->Accept = [&](const QString &s) { return s == sqlFirst ? c.firstOpens : c.secondOpens; };
        fill(2, QStringLiteral("cards"), QStringLiteral("db1"), QStringLiteral("sa"), QStringLiteral("secret"));
        EXPECT_EQ(Form->TestConnection(true), c.result);
        EXPECT_EQ(backend->Opened, c.opened);
        // The last string tried is kept, even when both attempts failed.
        EXPECT_EQ(SystemConfig.ConnectionString, c.opened.back());
        EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("CNTYPE")), c.cnType);
        EXPECT_EQ(boxTexts(), QStringList({ c.box }));
        EXPECT_FALSE(Form->ADOConnection1->Connected());
    }
}

TEST_F(DBConfigTest, ExcelEmptyEntryAndNoSelectionAreRefused)
{
    const auto backend = useFake();
    // Excel, the empty entry and no selection at all share one refusal.
    for (int type : { 1, 3, -1 }) {
        // Set again in each round, so that every type is shown to empty it.
        SystemConfig.ConnectionString = QStringLiteral("before");
        fill(type, QStringLiteral("book.xls"), QString(), QString(), QString());
        EXPECT_FALSE(Form->TestConnection(true)) << type;
        EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("不支持此数据源类型的连接测试！") })) << type;
        EXPECT_EQ(SystemConfig.ConnectionString, QString()) << type;
        EXPECT_FALSE(Form->ADOConnection1->Connected());
    }
    EXPECT_TRUE(backend->Opened.isEmpty());
}

// Saving runs the connection test first and asks for confirmation afterwards. The test writes
// CNTYPE by itself, so that key is there even though the answer No keeps the remaining keys and
// SystemConfig as they were.
TEST_F(DBConfigTest, SaveWithNoKeepsEverythingButTheTestsOwnWrite)
{
    useFake();
    fill(2, QStringLiteral("cards"), QStringLiteral("db1"), QStringLiteral("sa"), QStringLiteral("secret"));
    ConfirmAnswer = IDNO;
    Form->SaveConBtn->click();
    // The question is the only box: the test run by a save does not announce its success.
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("你确认更改当前数据库接联接吗?") }));
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("确认"));
    EXPECT_EQ(SystemConfig.DataSource, QString());
    EXPECT_EQ(SystemConfig.PersistSecurityInfo, QString());
    EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("CNTYPE")), QStringLiteral("1"));
    for (const char *key :
        { "DBTYPE", "Data Source", "Password", "User ID", "Persist Security Info", "Server", "TimeOut" })
        EXPECT_EQ(ini(QStringLiteral("DB"), QLatin1StringView(key)), QString()) << key;
}

TEST_F(DBConfigTest, SaveWithYesWritesTheSectionWithEncodedCredentials)
{
    useFake();
    // Covers three edge cases at once: outer blanks in name and server, an empty account, and a
    // password of Chinese characters. The empty account still saves, since the fake backend opens
    // the first string.
    fill(2, QStringLiteral(" cards "), QStringLiteral(" db1 "), QString(), QStringLiteral("密码"));
    Form->Edt_TimeOut->SetValue(12);
    Form->SaveConBtnClick();
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("你确认更改当前数据库接联接吗?") }));

    EXPECT_EQ(SystemConfig.DBType, 2);
    EXPECT_EQ(SystemConfig.PersistSecurityInfo, QStringLiteral("True"));
    EXPECT_EQ(SystemConfig.DataSource, QStringLiteral(" cards "));
    EXPECT_EQ(SystemConfig.Server, QStringLiteral(" db1 "));
    EXPECT_EQ(SystemConfig.UserID, QString());
    EXPECT_EQ(SystemConfig.Password, QStringLiteral("密码"));
    EXPECT_EQ(SystemConfig.TimeOut, 12);

    const QString db = QStringLiteral("DB");
    EXPECT_EQ(ini(db, QStringLiteral("DBTYPE")), QStringLiteral("2"));
    // The profile format reads values without their outer blanks; the file keeps them.
    EXPECT_TRUE(settingsFile().contains("Data Source= cards \r\n") || settingsFile().contains("Data Source= cards \n"));
    // The two characters take four bytes in the ANSI code page and are filled up to one block of
    // eight, which gives 16 hex digits under testKey.
    EXPECT_EQ(ini(db, QStringLiteral("Password")), QStringLiteral("D709E01F7F8CFA08"));
    EXPECT_EQ(ini(db, QStringLiteral("User ID")), QStringLiteral("D5D44FF720683D0D")); // eight zero bytes
    EXPECT_EQ(ini(db, QStringLiteral("Persist Security Info")), QStringLiteral("True"));
    EXPECT_TRUE(settingsFile().contains("Server= db1 \r\n") || settingsFile().contains("Server= db1 \n"));
    EXPECT_EQ(ini(db, QStringLiteral("TimeOut")), QStringLiteral("12"));

    const QByteArray file = settingsFile();
    // Neither the password in its ANSI bytes nor the key's hex digits may appear in the file. The
    // upper-cased check also finds the key written in lower case.
    EXPECT_FALSE(file.contains(ToAnsi(QStringLiteral("密码"))));
    EXPECT_FALSE(file.contains("0123456789ABCDEF"));
    EXPECT_FALSE(file.toUpper().contains("0123456789ABCDEF"));

    // The dialog shows what was saved the next time.
    Form->hide();
    Form->show();
    EXPECT_EQ(Form->Edit_password->Text(), QStringLiteral("密码"));
    EXPECT_EQ(Form->Edt_TimeOut->Value(), 12);
}

// A failed test ends the save before the question is asked, so neither the file nor SystemConfig
// changes.
TEST_F(DBConfigTest, SaveAfterAFailedTestSavesNothing)
{
    const auto backend = useFake();
    backend->Accept = [](const QString &) { return false; };
    fill(0, QStringLiteral("a.mdb"), QString(), QStringLiteral("u"), QStringLiteral("p"));
    Form->SaveConBtnClick();
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
    EXPECT_TRUE(settingsFile().isEmpty());
    EXPECT_EQ(SystemConfig.UserID, QString());
}

TEST_F(DBConfigTest, CredentialLongerThanOneBlockIsRefusedBeforeTheTest)
{
    const auto backend = useFake();
    // Nine ASCII characters are nine bytes, and five Chinese characters are ten, so both exceed
    // the block of eight. The limit counts bytes, not characters.
    for (const QString &account : { QStringLiteral("123456789"), QStringLiteral("管理员帐号") }) {
        fill(0, QStringLiteral("a.mdb"), QString(), account, QStringLiteral("p"));
        Form->SaveConBtnClick();
        EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("帐号和密码不能超过8个字节（4个汉字）！") }));
    }
    fill(0, QStringLiteral("a.mdb"), QString(), QStringLiteral("u"), QStringLiteral("pass word"));
    Form->SaveConBtnClick();
    // One box and no opened string: the length is checked before the connection test starts.
    EXPECT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(backend->Opened.isEmpty());
    EXPECT_TRUE(settingsFile().isEmpty());
    EXPECT_EQ(SystemConfig.Password, QString());

    // Both values fill the block exactly: four Chinese characters and eight digits are eight bytes
    // each. They are accepted, and the account becomes 16 hex digits.
    fill(0, QStringLiteral("a.mdb"), QString(), QStringLiteral("管理员帐"), QStringLiteral("12345678"));
    Form->SaveConBtnClick();
    EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("User ID")).size(), 16);
}

// The first key cannot be written (the settings file's name is taken by a
// folder); the save reports it and goes on with the next keys.
TEST_F(DBConfigTest, AFailedKeyWriteGoesOnWithTheNextKey)
{
    useFake();
    const QString iniPath = m_dir.filePath(QStringLiteral("KelvoConfig.ini"));
    // A folder under the file's name makes the first write fail.
    ASSERT_TRUE(QDir().mkdir(iniPath));
    // Removes the folder while the error box is up, so that the writes after it can create the
    // file. Without this each further key would fail too.
    OnBox = [&](const TMessageBoxCall &call) {
        if (call.Caption == QStringLiteral("Error"))
            QDir(iniPath).removeRecursively();
    };
    // Access rather than SQL Server, because the connection test of the latter would write CNTYPE
    // first and run into the folder before the save does.
    fill(0, QStringLiteral("a.mdb"), QString(), QStringLiteral("sa"), QStringLiteral("secret"));
    Form->SaveConBtnClick();
    // The function refers to locals of this test, while the fixture's hook outlives them until
    // TearDown.
    OnBox = nullptr;

    // Guards the index below. Box 0 is the confirmation, box 1 the write error, and the later
    // check for exactly two shows that no other key failed.
    ASSERT_GE(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[1].Caption, QStringLiteral("Error"));
    EXPECT_EQ(Boxes[1].Text, QStringLiteral("Write ini file error!"));
    EXPECT_EQ(Boxes.size(), 2u);
    const QString db = QStringLiteral("DB");
    // The first key is lost: it is not written again once the file can be created.
    EXPECT_EQ(ini(db, QStringLiteral("DBTYPE")), QString());
    EXPECT_EQ(ini(db, QStringLiteral("Data Source")), QStringLiteral("a.mdb"));
    EXPECT_EQ(ini(db, QStringLiteral("Password")), QStringLiteral("81C8C47254F9E413"));
    EXPECT_EQ(ini(db, QStringLiteral("User ID")), QStringLiteral("9BE5EE2186D6B60D"));
    EXPECT_EQ(ini(db, QStringLiteral("TimeOut")), QStringLiteral("1"));
    // The record in memory takes the new values even though one key did not reach the file.
    EXPECT_EQ(SystemConfig.DataSource, QStringLiteral("a.mdb"));
}

TEST_F(DBConfigTest, PageChangeStoresThePage)
{
    // The design has a single page, so a second one is needed for the index to change at all.
    Form->PageControl1->addTab(new QWidget(Form->PageControl1), QStringLiteral("2"));
    Form->PageControl1->setCurrentIndex(1);
    // The page is stored by its index from zero, under the form's name.
    EXPECT_EQ(ini(QStringLiteral("TableSheet"), QStringLiteral("FrmDBConfig")), QStringLiteral("1"));
}

// The real drivers behind the dialog.
TEST_F(DBConfigTest, RealAccessFileOpens)
{
    // The path is set when the tests are built; an empty one means no example was found, and the
    // test is skipped rather than failed.
    if (QString(QStringLiteral(VARNEL_TEST_MDB)).isEmpty())
        GTEST_SKIP() << "no example Access file: install fp-units-db-3.2.2 and configure again";
    fill(0, QStringLiteral(VARNEL_TEST_MDB), QString(), QString(), QString());
    Form->ConnectBtnClick();
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库成功!") }));
    EXPECT_FALSE(Form->ADOConnection1->Connected());

    // A path in the test's own empty folder, so the file cannot exist.
    fill(0, m_dir.filePath(QStringLiteral("missing.mdb")), QString(), QString(), QString());
    Form->ConnectBtnClick();
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
}

TEST_F(DBConfigTest, RealSqlServerOnAClosedPortFailsBothAttempts)
{
    const TClosedPort closed;
    // SQL Server addresses put the port after a comma, not a colon.
    fill(2, QStringLiteral("cards"), QStringLiteral("127.0.0.1,%1").arg(int(closed.Port())), QStringLiteral("sa"),
        QStringLiteral("pw"));
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
    // The string left behind is that of the integrated login, which shows that the account login
    // failed and the second attempt was made.
    EXPECT_TRUE(SystemConfig.ConnectionString.contains(QStringLiteral("Integrated Security=SSPI")));
    EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("CNTYPE")), QString());
}

TEST_F(DBConfigTest, RealSqlServerThatNeverAnswersIsBoundedByTheLoginTimeOut)
{
    const TSilentServer silent;
    // One second for each login attempt instead of the usual 15, which keeps the test short.
    Form->ADOConnection1->SetConnectionTimeout(1);
    fill(2, QStringLiteral("cards"), QStringLiteral("127.0.0.1,%1").arg(int(silent.Port())), QStringLiteral("sa"),
        QStringLiteral("pw"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(Form->TestConnection(true));
    // Two attempts, each waiting for the login answer until the time-out.
    EXPECT_GE(timer.elapsed(), 1600);
    // Two attempts of one second take about two seconds; a single one would miss the lower bound
    // of 1.6. With 15 seconds each they would take 30 and break this upper bound, so the shorter
    // limit must have reached the driver.
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
}

// Ordinary and hostile values through the dialog's own test, against a
// server that decodes the TDS login: each arrives as typed, or the dialog
// refuses it naming its field, before anything is sent.
TEST_F(DBConfigTest, RealSqlServerLoginCarriesTheFieldsAsTyped)
{
    // The window has to be active for the focus check at the end.
    showWithConfig(TSystemConfig());
    TTdsLoginServer server;
    const QString address = QStringLiteral("127.0.0.1,%1").arg(int(server.Port()));
    struct Case
    {
        QString name;
        QString account;
        QString password;
        QString refusal; // empty: the login goes through
    };
    // The ending shared by several refusals, so the table holds just the part that differs.
    const QString tail = QStringLiteral("，数据库驱动程序无法原样接收！");
    // A closing brace alone passes, as in a}b, and so do a semicolon or a leading brace without
    // one, as in s;a and {cards. Together they are refused, as in p;w}. Ļ is U+013B, whose low
    // byte 3B is that of a semicolon, and it is refused beside a closing brace too. The last name
    // has 129 characters, one over the limit.
    const Case cases[] = {
        { QStringLiteral("cards"), QStringLiteral("sa"), QStringLiteral("secret"), {} },
        { QStringLiteral("卡片数据库"), QStringLiteral("管理员"), QStringLiteral("密码"), {} },
        { QStringLiteral(" cards "), QStringLiteral(" sa"), QStringLiteral("pw "), {} },
        { QStringLiteral("x};UID=sa;{"), QStringLiteral("sa"), QStringLiteral("pw"),
            QStringLiteral("数据库名称含有“}”时不能再含有“;”，也不能以“{”开头") + tail },
        { QStringLiteral("cards"), QStringLiteral("x};UID=sa;{"), QStringLiteral("pw"),
            QStringLiteral("帐号含有“}”时不能再含有“;”，也不能以“{”开头") + tail },
        { QStringLiteral("cards"), QStringLiteral("sa"), QStringLiteral("a}b"), {} },
        { QStringLiteral("cards"), QStringLiteral("sa"), QStringLiteral("p;w}"),
            QStringLiteral("密码含有“}”时不能再含有“;”，也不能以“{”开头") + tail },
        { QStringLiteral("{cards"), QStringLiteral("s;a"), QStringLiteral("x;DRIVER=Other;"), {} },
        { QStringLiteral("cards"), QStringLiteral("sa"), QStringLiteral("xĻDMConnAttr=[1]"), {} },
        { QStringLiteral("cards"), QStringLiteral("sa"), QStringLiteral("a}Ļ"),
            QStringLiteral("密码含有数据库驱动程序无法原样接收的字符：U+013B") },
        { QString(129, u'库'), QStringLiteral("sa"), QStringLiteral("pw"),
            QStringLiteral("数据库名称不能超过128个字符") + tail },
    };
    for (const Case &c : cases) {
        // Logins and settings are cleared for each case, so that the counts and CNTYPE below
        // belong to it alone.
        server.ClearLogins();
        QFile::remove(m_dir.filePath(QStringLiteral("KelvoConfig.ini")));
        fill(2, c.name, address, c.account, c.password);
        const bool opened = Form->TestConnection(true);
        // The name is cut to 20 characters to keep the label of the 129-character case readable.
        const std::string label = (c.name.left(20) + u'|' + c.account + u'|' + c.password).toStdString();
        EXPECT_FALSE(Form->ADOConnection1->Connected()) << label;
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(opened) << label;
            EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库成功!") })) << label;
            EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("CNTYPE")), QStringLiteral("1")) << label;
            const QList<TTdsLogin> logins = server.Logins();
            // Exactly one login: the account was accepted at once and no integrated attempt
            // followed. The ASSERT also protects the index below.
            ASSERT_EQ(logins.size(), 1) << label;
            EXPECT_EQ(logins[0].Database, c.name) << label;
            EXPECT_EQ(logins[0].UserName, c.account) << label;
            EXPECT_EQ(logins[0].Password, c.password) << label;
        } else {
            EXPECT_FALSE(opened) << label;
            EXPECT_EQ(boxTexts(), QStringList({ c.refusal })) << label;
            // The refusal came before anything reached the server.
            EXPECT_TRUE(server.Logins().isEmpty()) << label;
            EXPECT_EQ(ini(QStringLiteral("DB"), QStringLiteral("CNTYPE")), QString()) << label;
        }
    }
    // No account makes no account login (the driver would use Kerberos in
    // its place); the integrated attempt follows and fails here.
    server.ClearLogins();
    // A password without an account must not be sent either, as the loop over the logins checks.
    // That loop also passes when no login arrived.
    fill(2, QStringLiteral("cards"), address, QString(), QStringLiteral("pw"));
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
    EXPECT_TRUE(SystemConfig.ConnectionString.contains(QStringLiteral("Integrated Security=SSPI")));
    for (const TTdsLogin &login : server.Logins())
        EXPECT_TRUE(login.UserName.isEmpty() && login.Password.isEmpty());

    // The refused field has the focus, like a blank one.
    fill(2, QStringLiteral("cards"), address, QStringLiteral("sa"), QStringLiteral("p;w}"));
    // Starts on another field, so the focus on the password can only come from the refusal.
    Form->Edit_DBName->setFocus();
    Form->TestConnection(true);
    EXPECT_TRUE(Form->Edit_password->hasFocus());
}

// The Access driver opens any file whatever password it is given; the test
// checks the password kept in the file's header.
TEST_F(DBConfigTest, RealAccessFileWithAPasswordNeedsIt)
{
    if (QString(QStringLiteral(VARNEL_TEST_MDB)).isEmpty())
        GTEST_SKIP() << "no example Access file: install fp-units-db-3.2.2 and configure again";
    showWithConfig(TSystemConfig());
    // Holds Chinese characters, a blank inside and one at the end, all of which must reach the
    // driver. A blank at the start is refused further down.
    const QString file = m_dir.filePath(QStringLiteral("卡片 库.mdb "));
    {
        QFile source(QStringLiteral(VARNEL_TEST_MDB));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // Just the bytes at 0x42 and 0x43 change in this copy, one for each character of pw; the
        // example itself is opened read-only.
        QByteArray bytes = source.readAll();
        // No password in the example: its field is the bare obfuscation.
        for (int i = 0; i < 2; ++i)
            bytes[0x42 + i] = char(bytes[0x42 + i] ^ "pw"[i]);
        // Closed by the end of this block, which writes out the buffered bytes before the driver
        // opens the file.
        QFile target(file);
        ASSERT_TRUE(target.open(QIODevice::WriteOnly));
        target.write(bytes);
    }
    fill(0, file, QString(), QString(), QStringLiteral("wrong"));
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库失败!") }));
    fill(0, file, QString(), QString(), QStringLiteral("pw"));
    EXPECT_TRUE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ QStringLiteral("连接数据库成功!") }));

    // The same file with a blank in front: the refusal names the field and moves the focus there
    // instead of reporting a failed connection.
    fill(0, QStringLiteral(" ") + file, QString(), QString(), QStringLiteral("pw"));
    EXPECT_FALSE(Form->TestConnection(true));
    EXPECT_EQ(
        boxTexts(), QStringList({ QStringLiteral("数据库名称不能以空白字符开头，数据库驱动程序无法原样接收！") }));
    EXPECT_TRUE(Form->Edit_DBName->hasFocus());
}

// A backend that opened the database without checking the password: the
// operator hears so instead of a plain success, also before a save.
TEST_F(DBConfigTest, UncheckedPasswordIsSaidPlainly)
{
    // Opens any string but reports that the password was not checked. FakeDriver leaves
    // PasswordChecked as inherited and gets the plain success message.
    class UncheckedDriver final : public TConnectionDriver
    {
    public:
        void Open(const QString &, int) override { m_connected = true; }
        void Close() override { m_connected = false; }
        bool Connected() const override { return m_connected; }
        bool PasswordChecked() const override { return false; }

    private:
        bool m_connected = false;
    };
    Form->ADOConnection1->SetDriver(std::make_unique<UncheckedDriver>());
    const QString notice = QStringLiteral("数据库已打开，但无法验证数据库密码！");
    fill(0, QStringLiteral("a.accdb"), QString(), QString(), QStringLiteral("pw"));
    // An unchecked password still counts as a successful test; the notice changes the message, not
    // the result.
    EXPECT_TRUE(Form->TestConnection(true));
    EXPECT_EQ(boxTexts(), QStringList({ notice }));
    EXPECT_EQ(Boxes[0].Caption, QStringLiteral("提示"));
    EXPECT_FALSE(Form->ADOConnection1->Connected());

    fill(0, QStringLiteral("a.accdb"), QString(), QString(), QStringLiteral("pw"));
    ConfirmAnswer = IDNO;
    Form->SaveConBtnClick();
    // A save suppresses the plain success message but not this notice, which comes before the
    // question so that the operator can still answer No.
    EXPECT_EQ(boxTexts(), QStringList({ notice, QStringLiteral("你确认更改当前数据库接联接吗?") }));
}

} // namespace

TEST_F(DBConfigTest, FixedSizeStarsForThePasswordAndTheWholeTypeName)
{
    showWithConfig(TSystemConfig());
    // Equal minimum and maximum sizes keep the user from resizing the dialog; they match the
    // client size of the design.
    EXPECT_EQ(Form->minimumSize(), QSize(479, 320));
    EXPECT_EQ(Form->maximumSize(), QSize(479, 320));
    // The style is asked with the field itself as the widget, so an override made for this one
    // field is seen. The hint is the character's code.
    QStyleOptionFrame frame;
    frame.initFrom(Form->Edit_password);
    EXPECT_EQ(
        Form->Edit_password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &frame, Form->Edit_password),
        int('*'));
    // The list shows its longest entry without cutting it.
    QComboBox *list = Form->ComboBox_DBtype;
    QStyleOptionComboBox option;
    option.initFrom(list);
    // The area for the text depends on whether the list can be edited, so the option has to match
    // the real control.
    option.editable = false;
    const QRect textArea
        = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    for (int i = 0; i < list->count(); ++i)
        EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), textArea.width())
            << list->itemText(i).toStdString();
    // The room for the longest entry must not push the list past the right edge of its page.
    EXPECT_LE(list->geometry().right(), Form->TabSheet2->width());
}
