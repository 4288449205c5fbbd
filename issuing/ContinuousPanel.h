// The continuous run's panel: the next card number, the cards issued in
// this run, the last card's serial and number, what happened last, and
// 停止. It only shows the run (ContinuousIssue.h), which works on a thread
// of its own; the panel takes the run's latest state with a timer.
#pragma once

#include "issuing/ContinuousIssue.h"

#include <QDialog>

#include <memory>
#include <mutex>

class QLabel;
class QPushButton;

class TFrmContinuous : public QDialog
{
    Q_OBJECT
public:
    // Starts the run at firstNumber on station.
    TFrmContinuous(std::shared_ptr<TContinuousStation> station, int32_t firstNumber, QWidget *owner);
    ~TFrmContinuous() override;

    QLabel *NextLabel = nullptr;
    QLabel *IssuedLabel = nullptr;
    QLabel *LastLabel = nullptr;
    QLabel *MessageLabel = nullptr;
    // Shown only for a run started at the last card number, which can
    // write no second card.
    QLabel *NoticeLabel = nullptr;
    QPushButton *StopButton = nullptr;

    // The state shown last.
    const TContinuousState &Shown() const { return m_shown; }

    // 停止, Esc and the window's close: the run ends after the step under
    // way, and the panel closes once it has.
    void reject() override;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    // On the window's thread, woken by the run with a queued call by name.
    Q_INVOKABLE void takeState();
    // The message label as high as its text takes at its width.
    void fitMessage();

    struct TMailbox
    {
        std::mutex Mutex;
        std::optional<TContinuousState> Latest; // under Mutex
        QObject *Receiver = nullptr; // under Mutex: the panel while it lives
    };
    std::shared_ptr<TMailbox> m_mailbox = std::make_shared<TMailbox>();
    TContinuousState m_shown;
    bool m_closing = false;
    bool m_endTaken = false; // the run's end was shown
    std::unique_ptr<TContinuousIssue> m_run; // last: it ends before the rest goes
};
