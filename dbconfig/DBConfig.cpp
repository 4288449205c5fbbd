#include "dbconfig/DBConfig.h"

#include "dbconfig/DBConnectionString.h"
#include "dbconfig/DBCredentials.h"
#include "dbconfig/OpenDialog.h"
#include "platform/ado/ADODB.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <exception>

TFrmDBConfig *FrmDBConfig = nullptr;

namespace {

enum DataSourceType { dtAccess = 0, dtExcel = 1, dtSqlServer = 2 };

// Blanks and control characters at both ends removed, for the checks only.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QFont fontOf(const QString &family, int pixelSize)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

template <class T> T *named(T *control, const char *name)
{
    control->setObjectName(QLatin1StringView(name));
    return control;
}

TLabel *newLabel(QWidget *parent, const char *name, const QString &caption, int x, int y)
{
    TLabel *label = named(new TLabel(parent), name);
    label->setFont(fontOf(InstalledFamily(QStringLiteral("宋体")), 13));
    label->SetCaption(caption);
    label->move(x, y);
    return label;
}

TEdit *newEdit(QWidget *parent, const char *name, int x, int y, int width)
{
    TEdit *edit = named(new TEdit(parent), name);
    edit->setGeometry(x, y, width, 21);
    return edit;
}

} // namespace

TFrmDBConfig::TFrmDBConfig(QWidget *owner)
    : TForm(owner)
{
    setObjectName(QStringLiteral("FrmDBConfig"));
    SetBorderStyle(TBorderStyle::bsDialog);
    SetCaption(QStringLiteral("数据参数设置"));
    SetClientSize(479, 320);
    SetPosition(TPosition::poScreenCenter);
    createControls();
}

void TFrmDBConfig::createControls()
{
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setGeometry(0, 0, 479, 320);

    PageControl1 = named(new QTabWidget(Panel1), "PageControl1");
    PageControl1->setFont(fontOf(QStringLiteral("MS Sans Serif"), 13));
    PageControl1->setGeometry(5, 5, 469, 281);
    TabSheet2 = named(new QWidget(PageControl1), "TabSheet2");
    PageControl1->addTab(TabSheet2, style()->standardIcon(QStyle::SP_DriveHDIcon), QStringLiteral("数据库参数设置"));

    Bevel2 = named(new TBevel(TabSheet2), "Bevel2");
    Bevel2->SetShape(TBevelShape::bsFrame);
    Bevel2->setGeometry(4, 4, 455, 240);

    const QString aliasHint = QStringLiteral("请输入合法的数据库别名，(A~Z，a~z,0~9)，建议使用系统默认值！！");
    const int labelX = 24;
    const int fieldX = 136;

    Label9 = newLabel(TabSheet2, "Label9", QStringLiteral("数据源类型："), labelX, 27);
    ComboBox_DBtype = named(new QComboBox(TabSheet2), "ComboBox_DBtype");
    ComboBox_DBtype->setEditable(false);
    ComboBox_DBtype->addItems({ QStringLiteral("microsoft access driver (*.mdb)"),
        QStringLiteral("microsoft excel driver (*.xls)"), QStringLiteral("sql server"), QString() });
    // Wide enough for the longest entry in the font the page gives it.
    ComboBox_DBtype->setGeometry(fieldX, 23, std::max(220, ComboBox_DBtype->sizeHint().width()), 21);

    Label_server = newLabel(TabSheet2, "Label_server", QStringLiteral("数据服务器名称："), labelX, 59);
    Edit_Server = newEdit(TabSheet2, "Edit_Server", fieldX, 55, 220);
    Edit_Server->SetText(QStringLiteral("(local)"));
    Edit_Server->SetHint(aliasHint);

    Label6 = newLabel(TabSheet2, "Label6", QStringLiteral("数据库名称："), labelX, 91);
    Edit_DBName = newEdit(TabSheet2, "Edit_DBName", fieldX, 87, 220);
    Edit_DBName->SetHint(aliasHint);
    DBBtn = named(new QToolButton(TabSheet2), "DBBtn");
    DBBtn->setAutoRaise(true);
    DBBtn->setFocusPolicy(Qt::NoFocus);
    DBBtn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    DBBtn->setGeometry(fieldX + 224, 85, 24, 24);

    Label1 = newLabel(TabSheet2, "Label1", QStringLiteral("超时连接："), labelX, 123);
    Edt_TimeOut = named(new TSpinEdit(TabSheet2), "Edt_TimeOut");
    Edt_TimeOut->SetMinValue(1);
    Edt_TimeOut->SetMaxValue(30);
    Edt_TimeOut->SetValue(1);
    Edt_TimeOut->setGeometry(fieldX, 119, 60, 21);
    Label2 = newLabel(TabSheet2, "Label2", QStringLiteral("秒"), fieldX + 66, 123);

    Label7 = newLabel(TabSheet2, "Label7", QStringLiteral("帐     号："), labelX, 155);
    Edit_account = newEdit(TabSheet2, "Edit_account", fieldX, 151, 180);
    Label8 = newLabel(TabSheet2, "Label8", QStringLiteral("密     码："), labelX, 187);
    Edit_password = newEdit(TabSheet2, "Edit_password", fieldX, 183, 180);
    Edit_password->SetPasswordChar(u'*');

    ConnectBtn = named(new TBitBtn(TabSheet2), "ConnectBtn");
    ConnectBtn->SetCaption(QStringLiteral("连接测试&T"));
    ConnectBtn->setGeometry(336, 149, 100, 25);
    SaveConBtn = named(new TButton(TabSheet2), "SaveConBtn");
    SaveConBtn->SetCaption(QStringLiteral("保    存&S"));
    SaveConBtn->setGeometry(336, 181, 100, 25);

    BitBtn2 = named(new TBitBtn(Panel1), "BitBtn2");
    BitBtn2->SetCaption(QStringLiteral("OK"));
    BitBtn2->SetGlyph(style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16, 16));
    BitBtn2->SetModalResult(mrOk);
    BitBtn2->setGeometry(296, 291, 80, 25);
    BitBtn2->SetDefault(true);
    BitBtn4 = named(new TBitBtn(Panel1), "BitBtn4");
    BitBtn4->SetCaption(QStringLiteral("E&xit"));
    BitBtn4->SetGlyph(style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(16, 16));
    BitBtn4->SetModalResult(mrCancel);
    BitBtn4->setGeometry(386, 291, 80, 25);
    // The cancel button: Escape anywhere in the dialog presses it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, BitBtn4, &QPushButton::click);

    setTabOrder(ComboBox_DBtype, Edit_Server);
    setTabOrder(Edit_Server, Edit_DBName);
    setTabOrder(Edit_DBName, Edit_account);
    setTabOrder(Edit_account, Edit_password);
    setTabOrder(Edit_password, ConnectBtn);
    setTabOrder(ConnectBtn, SaveConBtn);
    setTabOrder(SaveConBtn, Edt_TimeOut);
    setTabOrder(Edt_TimeOut, BitBtn2);
    setTabOrder(BitBtn2, BitBtn4);

    ADOConnection1 = named(new TADOConnection(this), "ADOConnection1");
    ADOConnection1->SetProvider(QStringLiteral("SQLOLEDB.1"));
    OpenDialog1 = named(new TOpenDialog(this), "OpenDialog1");

    // activated, not currentIndexChanged: the fields shown follow the type
    // the operator picks; FormShow shows them for the stored type itself.
    connect(ComboBox_DBtype, &QComboBox::activated, this, &TFrmDBConfig::ComboBox_DBtypeChange);
    connect(DBBtn, &QToolButton::clicked, this, &TFrmDBConfig::DBBtnClick);
    connect(ConnectBtn, &QPushButton::clicked, this, &TFrmDBConfig::ConnectBtnClick);
    connect(SaveConBtn, &QPushButton::clicked, this, &TFrmDBConfig::SaveConBtnClick);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFrmDBConfig::PageControl1Change);
}

void TFrmDBConfig::FormShow()
{
    ShowSettings();
    ComboBox_DBtypeChange();
}

void TFrmDBConfig::ShowSettings()
{
    ComboBox_DBtype->setCurrentIndex(SystemConfig.DBType);
    Edit_DBName->SetText(SystemConfig.DataSource);
    Edit_Server->SetText(SystemConfig.Server);
    Edit_account->SetText(SystemConfig.UserID);
    Edit_password->SetText(SystemConfig.Password);
    Edt_TimeOut->SetValue(SystemConfig.TimeOut);
}

void TFrmDBConfig::ComboBox_DBtypeChange()
{
    switch (ComboBox_DBtype->currentIndex()) {
    case dtAccess:
    case dtExcel:
        Label_server->setVisible(false);
        Edit_Server->setVisible(false);
        DBBtn->setVisible(true);
        break;
    case dtSqlServer:
        Label_server->setVisible(true);
        Edit_Server->setVisible(true);
        DBBtn->setVisible(false);
        break;
    default:
        break;
    }
}

void TFrmDBConfig::DBBtnClick()
{
    OpenDialog1->SetTitle(QStringLiteral("指定数据库的路径"));
    OpenDialog1->SetFilter(QStringLiteral("Database file (*.mdb)|*.mdb"));
    if (OpenDialog1->Execute(this))
        Edit_DBName->SetText(OpenDialog1->FileName());
}

TFrmDBConfig::OpenResult TFrmDBConfig::tryOpen(const QString &connectionString, int type)
{
    try {
        ADOConnection1->SetConnectionString(connectionString);
        ADOConnection1->SetCommandTimeout(Edt_TimeOut->Value());
        SystemConfig.ConnectionString = connectionString;
        ADOConnection1->Open();
    } catch (const EOdbcValueRefused &refused) {
        ADOConnection1->Close();
        // The OLE DB key the value came in, back to the field it was typed in.
        const bool sqlServer = type == dtSqlServer;
        TEdit *field = nullptr;
        QString caption;
        if (refused.Key == QStringLiteral("Data Source")) {
            field = sqlServer ? Edit_Server : Edit_DBName;
            caption = sqlServer ? QStringLiteral("数据服务器名称") : QStringLiteral("数据库名称");
        } else if (refused.Key == QStringLiteral("Initial Catalog")) {
            field = Edit_DBName;
            caption = QStringLiteral("数据库名称");
        } else if (refused.Key == QStringLiteral("User ID")) {
            field = Edit_account;
            caption = QStringLiteral("帐号");
        } else if (refused.Key == QStringLiteral("Password")) {
            field = Edit_password;
            caption = QStringLiteral("密码");
        }
        if (!field)
            return OpenResult::Failed;
        MsgError(this, RefusedValueMessage(caption, refused.Reason, refused.Characters));
        field->setFocus();
        return OpenResult::Refused;
    } catch (const std::exception &) {
        ADOConnection1->Close();
        return OpenResult::Failed;
    }
    if (ADOConnection1->Connected())
        return OpenResult::Opened;
    ADOConnection1->Close();
    return OpenResult::Failed;
}

bool TFrmDBConfig::TestConnection(bool showSuccess)
{
    if (trimBlanks(Edit_DBName->Text()).isEmpty()) {
        MsgError(this, QStringLiteral("数据库名称不能为空！"));
        Edit_DBName->setFocus();
        return false;
    }
    const int type = ComboBox_DBtype->currentIndex();
    if (type == dtSqlServer && trimBlanks(Edit_Server->Text()).isEmpty()) {
        MsgError(this, QStringLiteral("数据库服务器名称不能为空！"));
        Edit_Server->setFocus();
        return false;
    }
    const QString name = Edit_DBName->Text();
    const QString account = Edit_account->Text();
    const QString password = Edit_password->Text();
    const QString server = Edit_Server->Text();

    switch (type) {
    case dtAccess:
        switch (tryOpen(AccessConnectionString(name, password), type)) {
        case OpenResult::Refused:
            return false;
        case OpenResult::Failed:
            MsgError(this, QStringLiteral("连接数据库失败!"));
            return false;
        case OpenResult::Opened:
            break;
        }
        break;
    case dtSqlServer: {
        // A refused value is the operator's to mend: no fallback hides it.
        const OpenResult first = tryOpen(SqlServerConnectionString(name, server, account, password), type);
        if (first == OpenResult::Refused)
            return false;
        if (first == OpenResult::Opened) {
            WriteIniValue(ivkInteger, QStringLiteral("DB"), QStringLiteral("CNTYPE"), int32_t(1));
            break;
        }
        const OpenResult second = tryOpen(SqlServerIntegratedConnectionString(name, server), type);
        if (second == OpenResult::Refused)
            return false;
        if (second == OpenResult::Failed) {
            MsgError(this, QStringLiteral("连接数据库失败!"));
            return false;
        }
        WriteIniValue(ivkInteger, QStringLiteral("DB"), QStringLiteral("CNTYPE"), int32_t(2));
        break;
    }
    default:
        // No driver reads spreadsheets here, and the empty entry names no
        // source: nothing is tried, so no string is kept.
        ADOConnection1->Close();
        SystemConfig.ConnectionString.clear();
        MsgError(this, QStringLiteral("不支持此数据源类型的连接测试！"));
        return false;
    }
    const bool passwordChecked = ADOConnection1->PasswordChecked();
    ADOConnection1->Close();
    // The file opened, but nothing could tell whether the password is its
    // own: the operator hears that, also before confirming a save.
    if (!passwordChecked)
        MsgHint(this, QStringLiteral("数据库已打开，但无法验证数据库密码！"));
    else if (showSuccess)
        MsgHint(this, QStringLiteral("连接数据库成功!"));
    return true;
}

void TFrmDBConfig::ConnectBtnClick()
{
    TestConnection(true);
}

void TFrmDBConfig::SaveConBtnClick()
{
    // One DES block holds 8 bytes; a longer text would be stored cut, as a
    // credential other than the one typed.
    if (!CredentialFits(Edit_account->Text()) || !CredentialFits(Edit_password->Text())) {
        MsgError(this, QStringLiteral("帐号和密码不能超过8个字节（4个汉字）！"));
        return;
    }
    if (!TestConnection(false))
        return;
    if (MsgConfirm(this, QStringLiteral("你确认更改当前数据库接联接吗?")) == IDNO)
        return;

    SystemConfig.DBType = ComboBox_DBtype->currentIndex();
    SystemConfig.PersistSecurityInfo = QStringLiteral("True");
    SystemConfig.DataSource = Edit_DBName->Text();
    SystemConfig.Server = Edit_Server->Text();
    SystemConfig.UserID = Edit_account->Text();
    SystemConfig.Password = Edit_password->Text();
    SystemConfig.TimeOut = Edt_TimeOut->Value();

    const QString section = QStringLiteral("DB");
    WriteIniValue(ivkInteger, section, QStringLiteral("DBTYPE"), SystemConfig.DBType);
    WriteIniValue(ivkText, section, QStringLiteral("Data Source"), SystemConfig.DataSource);
    if (const std::optional<QString> password = EncodeCredential(SystemConfig.Password, DesKey))
        WriteIniValue(ivkText, section, QStringLiteral("Password"), *password);
    if (const std::optional<QString> account = EncodeCredential(SystemConfig.UserID, DesKey))
        WriteIniValue(ivkText, section, QStringLiteral("User ID"), *account);
    WriteIniValue(ivkText, section, QStringLiteral("Persist Security Info"), QStringLiteral("True"));
    WriteIniValue(ivkText, section, QStringLiteral("Server"), SystemConfig.Server);
    WriteIniValue(ivkInteger, section, QStringLiteral("TimeOut"), SystemConfig.TimeOut);
}

void TFrmDBConfig::PageControl1Change()
{
    WriteIniValue(
        ivkInteger, QStringLiteral("TableSheet"), QStringLiteral("FrmDBConfig"), int32_t(PageControl1->currentIndex()));
}
