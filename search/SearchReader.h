// The reader search dialog "检测IC读卡设置": while it is open the worker
// probes the ports, the status bar names the port being probed and an
// animation plays; a port found is saved in the settings file in use. A new
// dialog is made for each opening and it frees itself when it closes.
#pragma once

#include "platform/core/Forms.h"
#include "search/SearchWorker.h"

class QStatusBar;
class QTimer;
class TAnimate;
class TBitBtn;

class TFrmSearchReader : public TForm
{
    Q_OBJECT
public:
    explicit TFrmSearchReader(QWidget *owner);
    ~TFrmSearchReader() override;

    QTimer *Timer1 = nullptr;
    QWidget *Panel1 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    TBitBtn *BitBtn1 = nullptr;
    TAnimate *Animate1 = nullptr;

    void Timer1Timer(QObject *Sender);
    void BitBtn1Click(QObject *Sender);
    void FormShow(QObject *Sender);
    void FormClose(QObject *Sender, TCloseAction &Action);

protected:
    void DoShow() override { FormShow(this); }
    void DoClose(TCloseAction &action) override { FormClose(this, action); }
};

// The dialog opened last; cleared when that dialog is destroyed.
extern TFrmSearchReader *FrmSearchReader;
