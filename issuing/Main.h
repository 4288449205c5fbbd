// The main window: the reader port, the six card fields with their
// overwrite editing, the card write, the decimal to hex converter, and the
// loading of the customer's key file when the window is shown.
#pragma once

#include "frame/TEMPLETFORM.h"
#include "issuing/CardIssuing.h"
#include "issuing/HeldInput.h"
#include "issuing/ProgramContext.h"
#include "platform/thread/BackgroundCall.h"

#include <QApplication>
#include <QChar>

#include <functional>
#include <optional>

class TBevel;
class TBitBtn;
class TButton;
class TEdit;
class TLabel;
class TSpinEdit;
class QAction;

// The busy cursor while a card is under way; paused while the operator is
// asked.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;

    class TPause
    {
    public:
        TPause() { QApplication::restoreOverrideCursor(); }
        ~TPause() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        TPause(const TPause &) = delete;
        TPause &operator=(const TPause &) = delete;
    };
};

class TFrmMain : public TMyForm
{
    Q_OBJECT
public:
    // context: the devices, the reader and the journal the window works on
    // (the program's: ProcessContext), and hands on to the windows it opens.
    explicit TFrmMain(const TProgramContext &context, QWidget *owner = nullptr);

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

    // Whether a card or the port is under way: the reader and the journal
    // take one card at a time.
    bool Busy() const { return m_task.Running() || m_issuing.Busy(); }

signals:
    // What 写卡 or the port's button started is done with: its boxes were
    // shown, a card's result recorded.
    void Idle();

protected:
    void DoShow() override { FormShow(); }
    void closeEvent(QCloseEvent *event) override;

private:
    void addMenuEntries();
    void updateMenuEntries();
    // On the window's thread once the card is done with: its box, then its
    // record collected (recorded).
    void issued(const TIssueOutcome &outcome, int32_t cardNumber);
    void recorded(const QString &unrecorded, bool advance, int32_t cardNumber);
    // Closes the port on the task; after runs once the window shows it
    // closed.
    void closePort(std::function<void()> after = {});

    TProgramContext m_context;
    TCardIssuing m_issuing; // on m_context.Devices
    std::optional<TBusyCursor> m_busyCursor;
    std::optional<THeldInput> m_held;
    // The issuing's steps while a card is under way; the window's thread
    // is free meanwhile. Last: its worker ends before m_issuing goes.
    TWindowTask m_task;
};

extern TFrmMain *FrmMain;
