// The main window's entries below the frame's system menu: continuous
// issuing and the journal in the window.
#include "issuing/Main.h"

#include "issuing/CardFields.h"
#include "issuing/ContinuousPanel.h"
#include "issuing/ContinuousStation.h"
#include "issuing/JournalView.h"
#include "issuing/PortFailure.h"
#include "journal/Journal.h"
#include "platform/core/AnsiString.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharefun.h"

#include <QAction>
#include <QMenu>

namespace {

QAction *newEntry(QMenu *menu, const char *name, QKeyCombination shortcut)
{
    auto *entry = new QAction(menu);
    entry->setObjectName(QLatin1String(name));
    entry->setShortcut(QKeySequence(shortcut));
    entry->setShortcutVisibleInContextMenu(true);
    menu->addAction(entry);
    return entry;
}

} // namespace

void TFrmMain::addMenuEntries()
{
    popSystemMenu->addSeparator();
    N_Continuous = newEntry(popSystemMenu, "N_Continuous", Qt::CTRL | Qt::Key_L);
    N_Journal = newEntry(popSystemMenu, "N_Journal", Qt::CTRL | Qt::Key_J);
    // The shortcuts work while the menu is closed too.
    addAction(N_Continuous);
    addAction(N_Journal);
    connect(N_Continuous, &QAction::triggered, this, &TFrmMain::N_ContinuousClick);
    connect(N_Journal, &QAction::triggered, this, &TFrmMain::N_JournalClick);
    // The state of the port decides too: after 打开通讯口 or 关闭通讯口
    // (connected after the button's own handler), and whenever the menu
    // opens.
    connect(Button1, &QAbstractButton::clicked, this, &TFrmMain::updateMenuEntries);
    connect(popSystemMenu, &QMenu::aboutToShow, this, &TFrmMain::updateMenuEntries);
    updateMenuEntries();
}

void TFrmMain::updateMenuEntries()
{
    const bool journal = m_context.Journal.Settings().Enabled;
    const bool open = m_context.Reader.ReaderHandle > 0;
    // Not while a card or the port is under way: the reader and the
    // journal take one card at a time.
    const bool busy = Busy();
    N_Continuous->setEnabled(journal && open && !busy);
    N_Continuous->setText(!journal ? QStringLiteral("连续发卡(&L)（未启用发卡记录）")
            : !open                ? QStringLiteral("连续发卡(&L)（请先打开通讯口）")
                                   : QStringLiteral("连续发卡(&L)"));
    N_Journal->setEnabled(journal && !busy);
    N_Journal->setText(journal ? QStringLiteral("发卡记录(&J)") : QStringLiteral("发卡记录(&J)（未启用发卡记录）"));
}

void TFrmMain::N_ContinuousClick()
{
    updateMenuEntries();
    if (!N_Continuous->isEnabled())
        return;
    // The other fields as 写卡 takes them; the card number is the first.
    const std::array<QByteArray, CardFieldCount> texts { ToAnsi(Edit2->Text()), ToAnsi(Edit3->Text()),
        ToAnsi(Edit4->Text()), ToAnsi(Edit5->Text()), ToAnsi(Edit6->Text()), ToAnsi(Edit7->Text()) };
    const TCardPacking packing = PackCardFields(texts);
    if (packing.Status != TCardPackStatus::Ok) {
        if (const QString refusal = CardFieldRefusal(packing); !refusal.isEmpty())
            MsgError(this, refusal);
        return;
    }
    TIssueRequest request;
    request.Card = packing.Card;
    request.ReaderHandle = m_context.Reader.ReaderHandle;
    request.Port = m_context.Reader.CommPort;
    request.Sector = JournalSector;
    const auto station = std::make_shared<TReaderStation>(m_context.Devices, request, m_context.Journal.Journal());
    {
        TFrmContinuous panel(station, packing.Card.CardNo, this);
        panel.exec();
    }
    // A reader that stopped answering is closed, so that the window says
    // so and the next opening starts it afresh.
    if (station->ReaderLost() && Button1->Caption() == QStringLiteral("关闭通讯口"))
        closePort([this] { MsgError(this, ReaderLostText()); });
}

void TFrmMain::N_JournalClick()
{
    updateMenuEntries();
    if (!N_Journal->isEnabled())
        return;
    TFrmJournal journal(m_context.Journal.ConnectionString(), this);
    journal.exec();
}
