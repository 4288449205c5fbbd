// The main window's entries below the frame's system menu: the journal in
// the window.
#include "issuing/Main.h"

#include "journal/Journal.h"
#include "journal/JournalView.h"
#include "shared/sharevar.h"

#include <QAction>
#include <QMenu>

void TFrmMain::addMenuEntries()
{
    popSystemMenu->addSeparator();
    N_Journal = new QAction(popSystemMenu);
    N_Journal->setObjectName(QStringLiteral("N_Journal"));
    N_Journal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    N_Journal->setShortcutVisibleInContextMenu(true);
    popSystemMenu->addAction(N_Journal);
    // The shortcuts work while the menu is closed too.
    addAction(N_Journal);
    connect(N_Journal, &QAction::triggered, this, &TFrmMain::N_JournalClick);
    connect(popSystemMenu, &QMenu::aboutToShow, this, &TFrmMain::updateMenuEntries);
    updateMenuEntries();
}

void TFrmMain::updateMenuEntries()
{
    const bool journal = JournalConfig.Enabled;
    N_Journal->setEnabled(journal);
    N_Journal->setText(journal ? QStringLiteral("发卡记录(&J)") : QStringLiteral("发卡记录(&J)（未启用发卡记录）"));
}

void TFrmMain::N_JournalClick()
{
    updateMenuEntries();
    if (!N_Journal->isEnabled())
        return;
    TFrmJournal journal(JournalConnectionString(JournalConfig, AppPath), this);
    journal.exec();
}
