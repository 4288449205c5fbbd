/*
 * Prepares a PostgreSQL database to hold the journal and prints the grants the stations' account
 * needs. RunJournalSetup checks its arguments, connects, brings the schema up to date, then asks
 * the server which database and schema it is working in and hands those names to JournalGrants.
 * Errors go to stderr; on stdout the lines that are not SQL start with two dashes, so the whole
 * output can be given to psql.
 */
#include "tools/cardtool/JournalSetup.h"

#include "journal/CardJournal.h"
#include "journal/JournalSchema.h"
#include "platform/ado/OdbcConnection.h"

#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace {

int fail(const QString &message, int code)
{
    QTextStream(stderr) << "cardtool: " << message << Qt::endl;
    return code;
}

QString describe(const EOdbcError &error)
{
    // An empty SqlState is left out, so that the message does not end in empty brackets.
    return error.SqlState.isEmpty() ? error.Message : QStringLiteral("%1 (%2)").arg(error.Message, error.SqlState);
}

// A one-value query's answer.
QString single(TOdbcConnection &connection, const QString &sql)
{
    TOdbcStatement statement = connection.Prepare(sql);
    statement.Execute();
    QString value;
    // Columns count from 1, as in ODBC. No row, or a NULL, gives an empty string.
    if (statement.Fetch())
        value = statement.Text(1).value_or(QString());
    statement.CloseCursor();
    return value;
}

} // namespace

QString QuotedIdentifier(const QString &name)
{
    // PostgreSQL folds unquoted names to lower case, so a name with a capital must be quoted to be
    // found: station stays as it is, Station becomes "Station", and a"b becomes "a""b".
    static const QRegularExpression plain(QStringLiteral("^[a-z_][a-z0-9_$]*$"));
    if (plain.match(name).hasMatch())
        return name;
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString JournalGrants(const QString &database, const QString &schema, const QString &role)
{
    const QString r = QuotedIdentifier(role);
    // One arg call with all three names fills the places in a single pass, so a name that itself
    // contains %1 or %2 is not filled in again.
    return QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2;\n"
                          "GRANT USAGE ON SCHEMA %3 TO %2;\n"
                          "GRANT SELECT, INSERT, UPDATE ON %3.card_journal TO %2;\n"
                          "GRANT SELECT ON %3.card_journal_schema TO %2;\n")
        .arg(QuotedIdentifier(database), r, QuotedIdentifier(schema));
}

int RunJournalSetup(const QString &connectionString, const QString &role)
{
    if (connectionString.trimmed().isEmpty() || role.isEmpty())
        return fail(QStringLiteral("give the owner's connection string to --journal-setup and the stations' "
                                   "account as --station-role"),
            2);
    TOdbcConnection connection;
    try {
        connection.Open(connectionString, TCardJournal::LoginTimeout);
    } catch (const EOdbcError &e) {
        return fail(QStringLiteral("cannot connect: %1").arg(describe(e)), 1);
    }
    // Tested before the migration, so that a server of another kind is left unchanged.
    if (!connection.DbmsName().contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return fail(QStringLiteral("--journal-setup is for a PostgreSQL server, not %1 (the embedded journal.db "
                                   "makes its table itself)")
                        .arg(connection.DbmsName()),
            2);
    QString database, schema;
    int found = 0;
    try {
        found = MigrateJournal(connection, TJournalDbms::PostgreSQL);
        database = single(connection, QStringLiteral("SELECT current_database()"));
        schema = single(connection, QStringLiteral("SELECT current_schema()"));
    } catch (const EOdbcError &e) {
        return fail(QStringLiteral("the journal's schema cannot be brought to version %1: %2; connect as the "
                                   "database's owner, or an account that may create tables in its schema")
                        .arg(JournalSchemaVersion)
                        .arg(describe(e)),
            1);
    }
    QTextStream out(stdout);
    // After an upgrade found still holds the old version, so the larger number is the one now in
    // place. A found of 0 means there was no journal before.
    out << "-- " << schema << ".card_journal and its indexes are in place in the database " << database
        << " at schema version " << std::max(found, JournalSchemaVersion);
    if (found == 0)
        out << " (made anew)";
    else if (found < JournalSchemaVersion)
        out << " (upgraded from version " << found << ", every row kept)";
    else
        out << " (already so: nothing changed)";
    out << ".\n"
        << "-- The stations' account needs these grants; run them as the owner (psql):\n"
        << JournalGrants(database, schema, role);
    return 0;
}
