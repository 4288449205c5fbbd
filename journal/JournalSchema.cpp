#include "journal/JournalSchema.h"

#include "journal/CardJournal.h"

#include <QStringList>

#include <optional>

namespace {

void bindValue(TOdbcStatement &statement, int index, const QString &value)
{
    statement.BindText(index, value);
}

void bindValue(TOdbcStatement &statement, int index, int32_t value)
{
    statement.BindInt(index, value);
}

void bindValue(TOdbcStatement &statement, int index, const std::optional<int32_t> &value)
{
    if (value)
        statement.BindInt(index, *value);
    else
        statement.BindNull(index);
}

void fetchValue(TOdbcStatement &statement, int index, QString &value)
{
    value = statement.Text(index).value_or(QString());
}

void fetchValue(TOdbcStatement &statement, int index, int32_t &value)
{
    value = int32_t(statement.Int(index).value_or(0));
}

void fetchValue(TOdbcStatement &statement, int index, std::optional<int32_t> &value)
{
    if (const std::optional<int64_t> stored = statement.Int(index))
        value = int32_t(*stored);
    else
        value.reset();
}

// A column of the field that Field gives of a row.
template <auto Field> TJournalColumn column(const char *name, const char *definition, int since = 1)
{
    return { name, definition, since,
        [](TOdbcStatement &statement, int index, const TJournalRow &row) { bindValue(statement, index, Field(row)); },
        [](TOdbcStatement &statement, int index, TJournalRow &row) { fetchValue(statement, index, Field(row)); } };
}

#define JOURNAL_FIELD(field) [](auto &row) -> auto & { return row.field; }

const std::vector<TJournalColumn> Columns {
    column<JOURNAL_FIELD(Id)>("id", "TEXT PRIMARY KEY"),
    column<JOURNAL_FIELD(Time)>("written_at", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.Station)>("station", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.Operator)>("operator", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.Port)>("port", "INTEGER NOT NULL"),
    column<JOURNAL_FIELD(Card.Serial)>("card_serial", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.Sector)>("sector", "INTEGER"),
    column<JOURNAL_FIELD(Card.UnitCode)>("unit_code", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.CardNumber)>("card_number", "INTEGER NOT NULL"),
    column<JOURNAL_FIELD(Card.Version)>("version", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.SubCode)>("subsidiary_code", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.FuncAttr)>("function_attribute", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Card.IdentityCode)>("identity_code", "TEXT NOT NULL"),
    column<JOURNAL_FIELD(Status)>(
        "status", "TEXT NOT NULL CHECK (status IN ('pending', 'issued', 'failed', 'replaced'))"),
    column<JOURNAL_FIELD(LibraryStatus)>("library_status", "INTEGER"),
    // A row that replaced none holds NULL.
    { "replaces", "TEXT", 1,
        [](TOdbcStatement &statement, int index, const TJournalRow &row) {
            if (row.Replaces.isEmpty())
                statement.BindNull(index);
            else
                statement.BindText(index, row.Replaces);
        },
        [](TOdbcStatement &statement, int index, TJournalRow &row) { fetchValue(statement, index, row.Replaces); } },
};

#undef JOURNAL_FIELD

// The columns a journal of this version has, with their SQL.
QStringList columnsOf(int version, bool definitions)
{
    QStringList names;
    for (const TJournalColumn &c : Columns)
        if (c.Since <= version)
            names << (definitions ? QStringLiteral("%1 %2").arg(QLatin1String(c.Name), QLatin1String(c.Definition))
                                  : QLatin1String(c.Name));
    return names;
}

// Version 1, the table of 1.0 (its columns are those of JournalColumns
// since 1): the rule between stations that a unit code and card number
// belong to one live row at a time, and the time the window orders by.
const char *const Version1[] = {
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

const int JournalSchemaVersion = 3;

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
    steps[0].Statements.push_back(
        QStringLiteral("CREATE TABLE IF NOT EXISTS card_journal (%1)").arg(columnsOf(1, true).join(u", ")));
    append(steps[0].Statements, Version1);
    append(steps[1].Statements, Version2);
    append(steps[2].Statements, Version3);
    if (dbms == TJournalDbms::PostgreSQL)
        append(steps[2].Statements, Version3Postgres);
    else if (dbms == TJournalDbms::SQLite)
        append(steps[2].Statements, Version3Sqlite);
    // The columns a version adds, before what it indexes.
    for (TJournalMigration &step : steps) {
        std::vector<QString> added;
        for (const TJournalColumn &c : Columns)
            if (step.Version > 1 && c.Since == step.Version)
                added.push_back(QStringLiteral("ALTER TABLE card_journal ADD COLUMN %1 %2")
                        .arg(QLatin1String(c.Name), QLatin1String(c.Definition)));
        step.Statements.insert(step.Statements.begin(), added.begin(), added.end());
    }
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

const std::vector<TJournalColumn> &JournalColumns()
{
    return Columns;
}

QString JournalInsert(int version)
{
    const QStringList names = columnsOf(version, false);
    return QStringLiteral("INSERT INTO card_journal (%1) VALUES (?%2)")
        .arg(names.join(QStringLiteral(", ")), QStringLiteral(", ?").repeated(names.size() - 1));
}

QString JournalSelect(int version)
{
    return QStringLiteral("SELECT %1 FROM card_journal").arg(columnsOf(version, false).join(QStringLiteral(", ")));
}

void BindJournalRow(TOdbcStatement &insert, int version, const TJournalRow &row)
{
    int index = 1;
    for (const TJournalColumn &c : Columns)
        if (c.Since <= version)
            c.Bind(insert, index++, row);
}

TJournalRow FetchJournalRow(TOdbcStatement &select, int version)
{
    TJournalRow row;
    int index = 1;
    for (const TJournalColumn &c : Columns)
        if (c.Since <= version)
            c.Fetch(select, index++, row);
    return row;
}
