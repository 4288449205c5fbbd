#include "issuing/ContinuousPanel.h"

#include "journal/Journal.h"

#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>

TFrmContinuous::TFrmContinuous(std::shared_ptr<TContinuousStation> station, int32_t firstNumber, QWidget *owner)
    : QDialog(owner,
          Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FrmContinuous"));
    setWindowTitle(QStringLiteral("连续发卡"));
    NextLabel = new QLabel(this);
    NextLabel->setObjectName(QStringLiteral("NextLabel"));
    IssuedLabel = new QLabel(this);
    IssuedLabel->setObjectName(QStringLiteral("IssuedLabel"));
    LastLabel = new QLabel(this);
    LastLabel->setObjectName(QStringLiteral("LastLabel"));
    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setWordWrap(true);
    // A fixed width, so that the height its text needs is known the moment
    // the text is set.
    MessageLabel->setFixedWidth(360);
    NoticeLabel = new QLabel(this);
    NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
    NoticeLabel->setWordWrap(true);
    NoticeLabel->setFixedWidth(360);
    NoticeLabel->setStyleSheet(QStringLiteral("color: red"));
    NoticeLabel->setVisible(!NextCardNumberText(firstNumber));
    NoticeLabel->setText(QStringLiteral("卡号 %1 是最后一个卡号，本次只能发一张卡。").arg(CardNumberText(firstNumber)));
    StopButton = new QPushButton(QStringLiteral("停止"), this);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setDefault(true);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("下一个卡号："), this), 0, 0);
    layout->addWidget(NextLabel, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("本次已发卡："), this), 1, 0);
    layout->addWidget(IssuedLabel, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("最后一张："), this), 2, 0);
    layout->addWidget(LastLabel, 2, 1);
    layout->addWidget(NoticeLabel, 3, 0, 1, 2);
    layout->addWidget(MessageLabel, 4, 0, 1, 2);
    layout->addWidget(StopButton, 5, 1, Qt::AlignRight);
    // The window grows with a message of more lines; a dialog's layout does
    // not grow it on its own once it is shown.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    connect(StopButton, &QPushButton::clicked, this, &TFrmContinuous::reject);

    m_shown.NextNumber = firstNumber;
    {
        std::lock_guard lock(m_mailbox->Mutex);
        m_mailbox->Receiver = this;
    }
    // The run's thread leaves its state in the mailbox, a mutex of the
    // standard library handing it over, and wakes the window with a call
    // that carries nothing: Qt's event queue, whose locks the thread
    // checkers cannot see, takes none of the state across.
    m_run = std::make_unique<TContinuousIssue>(
        std::move(station), firstNumber, [mailbox = m_mailbox](const TContinuousState &state) {
            std::lock_guard lock(mailbox->Mutex);
            const bool woken = mailbox->Latest.has_value();
            mailbox->Latest = state;
            if (mailbox->Receiver && !woken)
                QMetaObject::invokeMethod(mailbox->Receiver, "takeState", Qt::QueuedConnection);
        });
    fitMessage();
    takeState();
}

TFrmContinuous::~TFrmContinuous()
{
    // A wake-up posted before this goes with the panel's posted events.
    std::lock_guard lock(m_mailbox->Mutex);
    m_mailbox->Receiver = nullptr;
}

void TFrmContinuous::takeState()
{
    {
        std::lock_guard lock(m_mailbox->Mutex);
        if (m_mailbox->Latest) {
            m_shown = std::move(*m_mailbox->Latest);
            m_mailbox->Latest.reset();
        }
    }
    NextLabel->setText(CardNumberText(m_shown.NextNumber));
    IssuedLabel->setText(QStringLiteral("%1 张").arg(m_shown.Issued));
    LastLabel->setText(m_shown.LastNumber
            ? QStringLiteral("卡 %1，卡号 %2").arg(m_shown.LastSerial, CardNumberText(*m_shown.LastNumber))
            : QStringLiteral("无"));
    QString message = m_shown.Message;
    if (m_shown.Ended)
        message = m_shown.EndReason.isEmpty() ? QStringLiteral("连续发卡已停止")
                                              : QStringLiteral("连续发卡已结束：") + m_shown.EndReason;
    else if (m_closing)
        message = QStringLiteral("正在停止…");
    if (MessageLabel->text() != message) {
        MessageLabel->setText(message);
        fitMessage();
    }
    MessageLabel->setStyleSheet(
        m_shown.Error || !m_shown.EndReason.isEmpty() ? QStringLiteral("color: red") : QString());
    if (m_shown.Issued > 0)
        NoticeLabel->hide();
    // The end is acted on once, whatever wake-up comes after it.
    if (!m_shown.Ended || m_endTaken)
        return;
    m_endTaken = true;
    StopButton->setText(QStringLiteral("关闭"));
    // Stopped by the operator: the panel goes; ended for a reason: it
    // stays until the operator has read it.
    if (m_closing || m_shown.EndReason.isEmpty())
        QDialog::reject();
}

void TFrmContinuous::fitMessage()
{
    for (QLabel *label : { NoticeLabel, MessageLabel })
        label->setMinimumHeight(label->heightForWidth(label->width()));
    layout()->activate();
}

void TFrmContinuous::reject()
{
    if (m_shown.Ended) {
        QDialog::reject();
        return;
    }
    m_closing = true;
    StopButton->setEnabled(false);
    m_run->Stop();
    takeState();
}

void TFrmContinuous::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // The window that opened the panel takes the keyboard back; without a
    // window manager nothing else would, and no window would have it.
    if (QWidget *owner = parentWidget(); owner && !event->spontaneous() && owner->window()->isVisible())
        owner->window()->activateWindow();
}
