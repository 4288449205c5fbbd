#include "journal/JournalSchema.h"

namespace {

// Version 1, the table of 1.0: one row a card write, and the rule between
// stations that a unit code and card number belong to one live row at a
// time.
const char *const Version1[] = {
    "CREATE TABLE IF NOT EXISTS card_journal ("
    " id TEXT PRIMARY KEY,"
    " written_at TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " operator TEXT NOT NULL,"
    " port INTEGER NOT NULL,"
    " card_serial TEXT NOT NULL,"
    " sector INTEGER,"
    " unit_code TEXT NOT NULL,"
    " card_number INTEGER NOT NULL,"
    " version TEXT NOT NULL,"
    " subsidiary_code TEXT NOT NULL,"
    " function_attribute TEXT NOT NULL,"
    " identity_code TEXT NOT NULL,"
    " status TEXT NOT NULL CHECK (status IN ('pending', 'issued', 'failed', 'replaced')),"
    " library_status INTEGER,"
    " replaces TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS card_journal_number ON card_journal (unit_code, card_number)"
    " WHERE status IN ('pending', 'issued')",
    "CREATE INDEX IF NOT EXISTS card_journal_time ON card_journal (written_at)",
};

// Version 2, 1.1's: the number a card holds is looked up by its serial at
// every reservation.
const char *const Version2[] = {
    "CREATE INDEX IF NOT EXISTS card_journal_serial ON card_journal (card_serial)"
    " WHERE status IN ('pending', 'issued')",
};

// Version 3: the window lists one card number's rows, newest first, and
// finds rows by some digits of the serial anywhere in it.
const char *const Version3[] = {
    "CREATE INDEX IF NOT EXISTS card_journal_card_number ON card_journal (card_number, written_at)",
};

// On PostgreSQL a trigram index on the digits without their blanks, which
// the filter's LIKE uses as it stands (pg_trgm, a trusted extension the
// database's owner may create).
const char *const Version3Postgres[] = {
    "CREATE EXTENSION IF NOT EXISTS pg_trgm",
    "CREATE INDEX IF NOT EXISTS card_journal_serial_digits ON card_journal"
    " USING gin (REPLACE(card_serial, ' ', '') gin_trgm_ops)",
};

// On SQLite a trigram full-text table of the digits, by row id, that a
// trigger fills as rows are written (a row's serial never changes), filled
// first with the rows already there.
const char *const Version3Sqlite[] = {
    "CREATE VIRTUAL TABLE IF NOT EXISTS card_journal_serial_digits USING fts5(digits, id UNINDEXED,"
    " tokenize = 'trigram')",
    "CREATE TRIGGER IF NOT EXISTS card_journal_serial_digits_insert AFTER INSERT ON card_journal BEGIN"
    " INSERT INTO card_journal_serial_digits (digits, id) VALUES (REPLACE(new.card_serial, ' ', ''), new.id); END",
    "CREATE TRIGGER IF NOT EXISTS card_journal_serial_digits_delete AFTER DELETE ON card_journal BEGIN"
    " DELETE FROM card_journal_serial_digits WHERE id = old.id; END",
    "INSERT INTO card_journal_serial_digits (digits, id) SELECT REPLACE(card_serial, ' ', ''), id FROM card_journal"
    " WHERE id NOT IN (SELECT id FROM card_journal_serial_digits)",
};

template <size_t N> void append(std::vector<QString> &to, const char *const (&statements)[N])
{
    for (const char *statement : statements)
        to.push_back(QString::fromLatin1(statement));
}

// Whether the journal's table is there; thrown on for a lost connection
// and for a table this account may not read, which is there, and which
// the administrator must grant, not make.
bool tableThere(TOdbcConnection &connection)
{
    try {
        connection.Execute(QStringLiteral("SELECT id FROM card_journal WHERE 1 = 0"));
        return true;
    } catch (const EOdbcError &error) {
        if (error.ConnectionLost() || connection.Dead() || error.SqlState == QLatin1String("42501"))
            throw;
        return false;
    }
}

// A one-number query's answer, none when it does not run.
std::optional<int64_t> number(TOdbcConnection &connection, const QString &sql)
{
    try {
        TOdbcStatement statement = connection.Prepare(sql);
        statement.Execute();
        std::optional<int64_t> value;
        if (statement.Fetch())
            value = statement.Int(1);
        statement.CloseCursor();
        return value;
    } catch (const EOdbcError &error) {
        if (error.ConnectionLost() || connection.Dead())
            throw;
        return std::nullopt;
    }
}

void recordVersion(TOdbcConnection &connection, TJournalDbms dbms, int version)
{
    if (dbms == TJournalDbms::SQLite) {
        connection.Execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        return;
    }
    // A journal of 1.0 or 1.1 has no table of its version before its first
    // step.
    connection.Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS card_journal_schema (version INTEGER NOT NULL)"));
    connection.Execute(QStringLiteral("DELETE FROM card_journal_schema"));
    connection.Execute(QStringLiteral("INSERT INTO card_journal_schema (version) VALUES (%1)").arg(version));
}

} // namespace

TJournalDbms JournalDbms(const QString &dbmsName)
{
    if (dbmsName.contains(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return TJournalDbms::SQLite;
    if (dbmsName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return TJournalDbms::PostgreSQL;
    return TJournalDbms::Other;
}

std::vector<TJournalMigration> JournalMigrations(TJournalDbms dbms)
{
    std::vector<TJournalMigration> steps { { 1, {} }, { 2, {} }, { 3, {} } };
    append(steps[0].Statements, Version1);
    append(steps[1].Statements, Version2);
    append(steps[2].Statements, Version3);
    if (dbms == TJournalDbms::PostgreSQL)
        append(steps[2].Statements, Version3Postgres);
    else if (dbms == TJournalDbms::SQLite)
        append(steps[2].Statements, Version3Sqlite);
    return steps;
}

int JournalVersion(TOdbcConnection &connection, TJournalDbms dbms)
{
    const std::optional<int64_t> recorded = dbms == TJournalDbms::SQLite
        ? number(connection, QStringLiteral("PRAGMA user_version"))
        : number(connection, QStringLiteral("SELECT MAX(version) FROM card_journal_schema"));
    if (recorded.value_or(0) > 0)
        return int(*recorded);
    return tableThere(connection) ? 1 : 0;
}

int MigrateJournal(TOdbcConnection &connection, TJournalDbms dbms)
{
    const int found = JournalVersion(connection, dbms);
    for (const TJournalMigration &step : JournalMigrations(dbms)) {
        if (step.Version <= found)
            continue;
        connection.BeginTransaction();
        try {
            for (const QString &statement : step.Statements)
                connection.Execute(statement);
            recordVersion(connection, dbms, step.Version);
            connection.Commit();
        } catch (const EOdbcError &) {
            try {
                connection.Rollback();
            } catch (const EOdbcError &) {
                // The error that ended the step is what counts.
            }
            throw;
        }
    }
    return found;
}

QString JournalSetupNeeded()
{
    return QStringLiteral("数据库中没有发卡记录表，请管理员运行 cardtool --journal-setup");
}
