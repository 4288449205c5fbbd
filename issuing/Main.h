// The main window: the reader port, the six card fields with their
// overwrite editing, the card write, the decimal to hex converter, and the
// loading of the customer's key file when the window is shown.
#pragma once

#include "frame/TEMPLETFORM.h"
#include "issuing/CardIssuing.h"

#include <QChar>

class TBevel;
class TBitBtn;
class TButton;
class TEdit;
class TLabel;
class TSpinEdit;
class QAction;

class TFrmMain : public TMyForm
{
    Q_OBJECT
public:
    explicit TFrmMain(QWidget *owner = nullptr);

    // The controls, in tab order.
    TBitBtn *BitBtn4 = nullptr;
    TButton *Button1 = nullptr;
    TButton *btn_write = nullptr;
    TSpinEdit *SpinEdit1 = nullptr;
    TEdit *Edit2 = nullptr;
    TEdit *Edit3 = nullptr;
    TEdit *Edit4 = nullptr;
    TEdit *Edit5 = nullptr;
    TEdit *Edit6 = nullptr;
    TEdit *Edit7 = nullptr;
    TEdit *Edit8 = nullptr;
    TEdit *Edit1 = nullptr;
    TButton *Button2 = nullptr;
    TBevel *Bevel1 = nullptr;
    TLabel *Label1 = nullptr; // 扇区号
    TLabel *Label2 = nullptr; // 版本号
    TLabel *Label3 = nullptr; // 单位编码
    TLabel *Label4 = nullptr; // 卡号
    TLabel *Label5 = nullptr; // 个人身份码
    TLabel *Label6 = nullptr; // 附属代码
    TLabel *Label7 = nullptr; // 功能属性
    TLabel *Label8 = nullptr; // 10进制
    TLabel *Label9 = nullptr; // 16进制

    void FormShow();
    void BitBtn4Click(QObject *Sender);
    void Button1Click(QObject *Sender);
    void btn_writeClick(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Edit10KeyPress(QObject *Sender, QChar &Key);
    void Edit1KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift);
    void Edit1KeyPress(QObject *Sender, QChar &Key);
    void Edit1Change(QObject *Sender);
    void Edit8KeyPress(QObject *Sender, QChar &Key);

    // Below the frame's entries of the system menu (MainMenuEntries.cpp):
    // continuous issuing and the journal in the window. Each needs the
    // journal, continuous issuing the open port too; a disabled one says why
    // in its caption.
    QAction *N_Continuous = nullptr; // 连续发卡, Ctrl+L
    QAction *N_Journal = nullptr; // 发卡记录, Ctrl+J
    void N_ContinuousClick();
    void N_JournalClick();

protected:
    void DoShow() override { FormShow(); }
    void closeEvent(QCloseEvent *event) override;

private:
    void addMenuEntries();
    void updateMenuEntries();

    TCardIssuing m_issuing;
};

extern TFrmMain *FrmMain;
