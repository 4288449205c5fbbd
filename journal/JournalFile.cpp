#include "journal/JournalFile.h"

#include "platform/ado/OdbcConnection.h"
#include "platform/core/FileAccess.h"

#include <QFileInfo>

using fileaccess::TAccess;

std::optional<QString> EmbeddedJournalFile(const QString &connectionString)
{
    std::optional<QString> database;
    bool sqlite = false;
    for (const QString &pair : connectionString.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = pair.left(eq).trimmed();
        const QString value = pair.mid(eq + 1).trimmed();
        if (key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
            sqlite = value.contains(QLatin1String("SQLite3"), Qt::CaseInsensitive);
        else if (key.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0)
            database = value;
    }
    if (!sqlite || !database || database->isEmpty())
        return std::nullopt;
    return database;
}

void PrepareJournalFile(const QString &connectionString)
{
    const std::optional<QString> file = EmbeddedJournalFile(connectionString);
    if (!file)
        return;
    auto refuse = [](const fileaccess::TAccessDenial &denial) {
        throw EOdbcError(fileaccess::AccessDenialText(denial, TAccess::Write), QString(), 0);
    };
    if (const int error = fileaccess::CreateFileIfMissing(*file); error != 0) {
        if (const auto denial = fileaccess::AccessDenial(*file, TAccess::Write))
            refuse(*denial);
        return; // a missing folder, a full disk: the driver's own error says so
    }
    // The -wal and -shm files beside it are made, written and removed by
    // whichever station opens the journal: where one is missing, the
    // directory must take it. SQLite puts them beside the file a link leads
    // to (the program directory's journal.db leads into the data directory).
    const QString real = QFileInfo(*file).canonicalFilePath();
    const QString db = real.isEmpty() ? *file : real;
    for (const QString &path : { db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm") }) {
        if (const auto denial = fileaccess::AccessDenial(path, TAccess::Write))
            refuse(*denial);
    }
}
