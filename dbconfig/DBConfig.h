// The database settings dialog: builds, tests and saves a connection to an
// Access file or a SQL Server database.
#pragma once

#include "platform/core/Forms.h"

class QComboBox;
class QFrame;
class QTabWidget;
class QToolButton;
class TADOConnection;
class TBevel;
class TBitBtn;
class TButton;
class TEdit;
class TLabel;
class TOpenDialog;
class TSpinEdit;

class TFrmDBConfig : public TForm
{
    Q_OBJECT
public:
    explicit TFrmDBConfig(QWidget *owner = nullptr);

    QFrame *Panel1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    TBevel *Bevel2 = nullptr;
    TLabel *Label9 = nullptr;
    QComboBox *ComboBox_DBtype = nullptr;
    TLabel *Label_server = nullptr;
    TEdit *Edit_Server = nullptr;
    TLabel *Label6 = nullptr;
    TEdit *Edit_DBName = nullptr;
    QToolButton *DBBtn = nullptr;
    TLabel *Label1 = nullptr;
    TSpinEdit *Edt_TimeOut = nullptr;
    TLabel *Label2 = nullptr;
    TLabel *Label7 = nullptr;
    TEdit *Edit_account = nullptr;
    TLabel *Label8 = nullptr;
    TEdit *Edit_password = nullptr;
    TBitBtn *ConnectBtn = nullptr;
    TButton *SaveConBtn = nullptr;
    TBitBtn *BitBtn2 = nullptr;
    TBitBtn *BitBtn4 = nullptr;
    TADOConnection *ADOConnection1 = nullptr;
    TOpenDialog *OpenDialog1 = nullptr;

    // Copies SystemConfig into the controls.
    void ShowSettings();

    // Checks the fields, tries the connection for the selected type and
    // closes it again; true when it opened. With showSuccess the success is
    // reported too. Every string tried is kept in SystemConfig.
    bool TestConnection(bool showSuccess);

    void FormShow();
    void ComboBox_DBtypeChange();
    void DBBtnClick();
    void ConnectBtnClick();
    void SaveConBtnClick();
    void PageControl1Change();

protected:
    void DoShow() override { FormShow(); }

private:
    void createControls();
    enum class OpenResult { Opened, Failed, Refused };
    // Sets the string, the command time-out and SystemConfig, then opens;
    // on failure the connection is closed. A value the driver cannot take as
    // typed is reported here, naming its field, and gives Refused.
    OpenResult tryOpen(const QString &connectionString, int type);
};

extern TFrmDBConfig *FrmDBConfig;
