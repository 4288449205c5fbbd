#include "dbconfig/OpenDialog.h"

#include <QFileDialog>
#include <QRegularExpression>
#include <QStringList>

QString QtFileFilter(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        // Qt reads the patterns from the last parentheses, so a description
        // that shows its patterns already must not get them a second time.
        static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*\\)$"));
        description.remove(shownPatterns);
        entries.append(QStringLiteral("%1 (%2)").arg(description, patterns));
    }
    return entries.join(QStringLiteral(";;"));
}

TOpenDialog::TOpenDialog(QObject *parent)
    : QObject(parent)
{
}

bool TOpenDialog::Execute(QWidget *owner)
{
    const QString qtFilter = QtFileFilter(m_filter);
    std::optional<QString> picked;
    if (m_runner) {
        picked = m_runner(m_title, qtFilter);
    } else {
        const QString file = QFileDialog::getOpenFileName(owner, m_title, QString(), qtFilter);
        if (!file.isEmpty())
            picked = file;
    }
    if (!picked || picked->isEmpty())
        return false;
    m_fileName = *picked;
    return true;
}
