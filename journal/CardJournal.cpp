#include "journal/CardJournal.h"

#include "journal/JournalFile.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// The number a card holds is looked up by its serial at every reservation.
const char *const CardSerialIndex = "CREATE INDEX IF NOT EXISTS card_journal_serial ON card_journal (card_serial)"
                                    " WHERE status IN ('pending', 'issued')";

// One statement a call: the SQLite driver runs only the first of several.
const char *const Schema[] = {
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
    // The rule between stations: a unit code and card number belong to one
    // live row at a time.
    "CREATE UNIQUE INDEX IF NOT EXISTS card_journal_number ON card_journal (unit_code, card_number)"
    " WHERE status IN ('pending', 'issued')",
    "CREATE INDEX IF NOT EXISTS card_journal_time ON card_journal (written_at)",
    CardSerialIndex,
};

const QString InsertRow = QStringLiteral(
    "INSERT INTO card_journal (id, written_at, station, operator, port, card_serial, sector, unit_code,"
    " card_number, version, subsidiary_code, function_attribute, identity_code, status, replaces)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', ?)");

const QString SelectRows = QStringLiteral(
    "SELECT id, written_at, station, operator, port, card_serial, sector, unit_code, card_number, version,"
    " subsidiary_code, function_attribute, identity_code, status, library_status, replaces FROM card_journal");

bool isSqlite(const QString &dbms)
{
    return dbms.contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
}

// What went wrong in the operator's words, from the SQLSTATE (and for
// SQLite, whose driver gives HY000 for nearly everything, its native code).
QString plainReason(const EOdbcError &error)
{
    const QString &state = error.SqlState;
    const bool sqlite = error.Message.contains(QLatin1String("[SQLite]"));
    if (sqlite && (error.NativeError == 5 || error.NativeError == 6))
        return QStringLiteral("数据库文件被其他程序锁定");
    if (sqlite && error.Message.contains(QLatin1String("connect failed")))
        return QStringLiteral("无法打开数据库文件");
    if (sqlite && error.NativeError == 8)
        return QStringLiteral("数据库文件不可写");
    if (sqlite && error.NativeError == 13)
        return QStringLiteral("磁盘已满");
    if (state.startsWith(QLatin1String("08")))
        return QStringLiteral("无法连接数据库");
    if (state == QLatin1String("HYT00") || state == QLatin1String("HYT01"))
        return QStringLiteral("数据库没有及时应答");
    if (state.startsWith(QLatin1String("28")))
        return QStringLiteral("数据库拒绝了登录");
    if (state == QLatin1String("42501"))
        return QStringLiteral("数据库账号没有写发卡记录的权限");
    if (state.startsWith(QLatin1String("57")))
        return QStringLiteral("数据库服务器已停止");
    // The driver manager's own failures are about the driver it was named.
    if (state.startsWith(QLatin1String("IM")) || error.Message.contains(QLatin1String("[Driver Manager]")))
        return QStringLiteral("找不到或无法加载数据库驱动程序");
    return QStringLiteral("数据库出错");
}

// The reason in Chinese, then the driver's own first line and the SQLSTATE
// in brackets, short enough for a message box. The journal's own errors
// (no SQLSTATE) are Chinese already.
QString reason(const EOdbcError &error)
{
    QString text = error.Message.section(u'\n', 0, 0).simplified();
    if (error.SqlState.isEmpty() && error.NativeError == 0)
        return text;
    if (text.size() > 100)
        text = text.left(100) + QStringLiteral("…");
    if (!error.SqlState.isEmpty())
        text = text.isEmpty() ? error.SqlState : QStringLiteral("%1，%2").arg(text, error.SqlState);
    return text.isEmpty() ? plainReason(error) : QStringLiteral("%1（%2）").arg(plainReason(error), text);
}

// UTC in ISO 8601 with microseconds: the rows of one station, however
// quick, sort in the order they were written.
QString utcNow()
{
    using namespace std::chrono;
    const auto now = time_point_cast<microseconds>(system_clock::now());
    const auto seconds = time_point_cast<std::chrono::seconds>(now);
    const QDateTime whole = QDateTime::fromSecsSinceEpoch(seconds.time_since_epoch().count(), QTimeZone::utc());
    return whole.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + QStringLiteral(".%1Z").arg((now - seconds).count(), 6, 10, QLatin1Char('0'));
}

// Ends a transaction that failed; the error that ended it is what counts.
void rollbackQuietly(TOdbcConnection &connection)
{
    try {
        connection.Rollback();
    } catch (const EOdbcError &) {
    }
}

} // namespace

std::span<const char *const> JournalSchema()
{
    return Schema;
}

TCardJournal::TCardJournal(QString connectionString)
    : m_connectionString(std::move(connectionString))
{
}

QString TCardJournal::EmbeddedConnectionString(const QString &file, int busyTimeoutMs)
{
    // The driver reads the path up to the next ';' and takes no braces: a
    // path holding one cannot be named (open() says so).
    if (file.contains(u';'))
        return QString();
    // Write-ahead logging with a flush at each commit: a row is on the disk
    // when the call that wrote it returns, at one flush a commit, and
    // readers (cardtool) never hold up a write.
    return QStringLiteral("Driver={SQLite3};Database=%1;Timeout=%2;JournalMode=WAL;SyncPragma=FULL;")
        .arg(file)
        .arg(busyTimeoutMs);
}

bool TCardJournal::IsDuplicate(const EOdbcError &error, const QString &dbmsName)
{
    if (isSqlite(dbmsName))
        return error.NativeError == 19;
    return error.SqlState == QLatin1String("23505");
}

void TCardJournal::open()
{
    close();
    if (m_connectionString.isEmpty())
        throw EOdbcError(QStringLiteral("journal.db的路径含有“;”，SQLite驱动程序无法打开"), QString(), 0);
    PrepareJournalFile(m_connectionString);
    m_connection.Open(m_connectionString, LoginTimeout);
    m_connection.SetQueryTimeout(QueryTimeout);
    m_dbms = m_connection.DbmsName();
    try {
        createSchema();
    } catch (const EOdbcError &) {
        // Two stations creating the schema at once: the one that lost the
        // race finds it there on the second try.
        createSchema();
    }
}

void TCardJournal::close()
{
    m_statements.clear();
    m_connection.Close();
}

TOdbcStatement &TCardJournal::statement(const QString &sql)
{
    if (m_abandoned)
        throw EOdbcError(QStringLiteral("调用已被放弃"), QString(), 0);
    // Prepared once a connection: the server parses each statement once.
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(sql, m_connection.Prepare(sql)).first;
    return it->second;
}

void TCardJournal::createSchema()
{
    // A journal that has its table is left as it is: the account of a
    // station may lack the right to create one (PostgreSQL 15 grants no
    // CREATE on the schema "public" to others than its owner).
    try {
        m_connection.Execute(QStringLiteral("SELECT id FROM card_journal WHERE 1 = 0"));
    } catch (const EOdbcError &error) {
        if (error.ConnectionLost())
            throw;
        for (const char *statement : Schema)
            m_connection.Execute(QString::fromLatin1(statement));
        return;
    }
    // A journal made before the card's own index gets it from an account
    // that may create it; without it the look-up is slower, not wrong.
    try {
        m_connection.Execute(QString::fromLatin1(CardSerialIndex));
    } catch (const EOdbcError &error) {
        if (error.ConnectionLost())
            throw;
    }
}

// Runs operation on an open connection. A connection that was already open
// may have died since (server restarted, cable pulled): then it is opened
// anew once and the operation tried again. Every other failure closes it,
// so that the next call starts afresh.
template <typename Operation> auto TCardJournal::withConnection(Operation operation)
{
    const bool reused = m_connection.Connected();
    try {
        if (!reused)
            open();
        return operation();
    } catch (const EOdbcError &error) {
        const bool lost = error.ConnectionLost() || m_connection.Dead();
        close();
        if (!reused || !lost)
            throw;
    }
    open();
    try {
        return operation();
    } catch (const EOdbcError &) {
        close();
        throw;
    }
}

namespace {

TJournalHolder holderRow(TOdbcStatement &select)
{
    return TJournalHolder { select.Text(1).value_or(QString()), select.Text(2).value_or(QString()),
        select.Text(3).value_or(QString()), select.Text(4).value_or(QString()), select.Text(5).value_or(QString()),
        int32_t(select.Int(6).value_or(0)) };
}

} // namespace

std::optional<TJournalHolder> TCardJournal::holder(const QString &unitCode, int32_t cardNumber)
{
    TOdbcStatement &select = statement(
        QStringLiteral("SELECT id, card_serial, written_at, status, unit_code, card_number FROM card_journal"
                       " WHERE unit_code = ? AND card_number = ? AND status IN ('pending', 'issued')"));
    select.BindText(1, unitCode);
    select.BindInt(2, cardNumber);
    select.Execute();
    std::optional<TJournalHolder> found;
    if (select.Fetch())
        found = holderRow(select);
    select.CloseCursor();
    return found;
}

// The live rows of this card under another unit code or card number.
std::vector<TJournalHolder> TCardJournal::heldByCard(const TJournalCard &card)
{
    TOdbcStatement &select = statement(
        QStringLiteral("SELECT id, card_serial, written_at, status, unit_code, card_number FROM card_journal"
                       " WHERE card_serial = ? AND status IN ('pending', 'issued')"
                       " AND NOT (unit_code = ? AND card_number = ?)"));
    select.BindText(1, card.Serial);
    select.BindText(2, card.UnitCode);
    select.BindInt(3, card.CardNumber);
    select.Execute();
    std::vector<TJournalHolder> found;
    while (select.Fetch())
        found.push_back(holderRow(select));
    select.CloseCursor();
    return found;
}

TJournalReservation TCardJournal::failed(const EOdbcError &error) const
{
    TJournalReservation r;
    r.Outcome = TJournalReservation::TOutcome::Failed;
    r.Error = QStringLiteral("发卡记录无法写入，未写卡：%1").arg(reason(error));
    return r;
}

TJournalReservation TCardJournal::Reserve(const TJournalCard &card)
{
    return attempt(card, {});
}

TJournalReservation TCardJournal::ReserveReplacing(const TJournalCard &card, const std::vector<TJournalHolder> &agreed)
{
    return attempt(card, agreed);
}

TJournalReservation TCardJournal::attempt(const TJournalCard &card, std::vector<TJournalHolder> agreed)
{
    // One id for every try: a try whose commit went through unseen is found
    // again by it.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // What the operator agreed to: the row holding this number, and rows of
    // the numbers this card held.
    std::optional<TJournalHolder> numberHolder;
    std::vector<QString> cardRowsAgreed;
    for (const TJournalHolder &row : agreed) {
        if (row.UnitCode == card.UnitCode && row.CardNumber == card.CardNumber)
            numberHolder = row;
        else
            cardRowsAgreed.push_back(row.Id);
    }

    auto insert = [&](const std::optional<TJournalHolder> &replaced) {
        TOdbcStatement &statement = this->statement(InsertRow);
        statement.BindText(1, id);
        statement.BindText(2, utcNow());
        statement.BindText(3, card.Station);
        statement.BindText(4, card.Operator);
        statement.BindInt(5, card.Port);
        statement.BindText(6, card.Serial);
        if (card.Sector)
            statement.BindInt(7, *card.Sector);
        else
            statement.BindNull(7);
        statement.BindText(8, card.UnitCode);
        statement.BindInt(9, card.CardNumber);
        statement.BindText(10, card.Version);
        statement.BindText(11, card.SubCode);
        statement.BindText(12, card.FuncAttr);
        statement.BindText(13, card.IdentityCode);
        if (replaced)
            statement.BindText(14, replaced->Id);
        else
            statement.BindNull(14);
        statement.Execute();
    };

    // True when the row is in; false when another row holds the number (or
    // a row to set aside changed meanwhile).
    auto tryOnce = [&](const std::vector<TJournalHolder> &setAside) -> bool {
        try {
            if (setAside.empty()) {
                insert(std::nullopt);
                return true;
            }
            m_connection.BeginTransaction();
            for (const TJournalHolder &row : setAside) {
                TOdbcStatement &replace = statement(
                    QStringLiteral("UPDATE card_journal SET status = 'replaced' WHERE id = ? AND status = ?"));
                replace.BindText(1, row.Id);
                replace.BindText(2, row.Status);
                replace.Execute();
                if (replace.RowCount() != 1) {
                    m_connection.Rollback();
                    return false;
                }
            }
            // The row this one replaces: the number's, else the card's.
            insert(numberHolder ? numberHolder : std::optional<TJournalHolder>(setAside.front()));
            m_connection.Commit();
            return true;
        } catch (const EOdbcError &error) {
            if (!setAside.empty())
                rollbackQuietly(m_connection);
            if (IsDuplicate(error, m_dbms))
                return false;
            throw;
        }
    };

    try {
        return withConnection([&]() -> TJournalReservation {
            // A few rounds: between a refused insert and the look-up the
            // holder may have gone or changed.
            for (int round = 0; round < 5; ++round) {
                std::vector<TJournalHolder> setAside = heldByCard(card);
                for (const TJournalHolder &row : setAside) {
                    if (std::find(cardRowsAgreed.begin(), cardRowsAgreed.end(), row.Id) == cardRowsAgreed.end()) {
                        TJournalReservation r;
                        r.Outcome = TJournalReservation::TOutcome::Holds;
                        r.Holder = row;
                        return r;
                    }
                }
                if (numberHolder)
                    setAside.push_back(*numberHolder);
                const bool in = tryOnce(setAside);
                const std::optional<TJournalHolder> current
                    = in ? std::nullopt : holder(card.UnitCode, card.CardNumber);
                if (in || (current && current->Id == id)) {
                    TJournalReservation r;
                    r.Outcome = TJournalReservation::TOutcome::Reserved;
                    r.Id = id;
                    r.SetAside = std::move(setAside);
                    return r;
                }
                if (!current) {
                    numberHolder.reset();
                    continue;
                }
                // The same card again, or the card the operator agreed to
                // replace: no question.
                if (current->Serial == card.Serial || (numberHolder && numberHolder->Id == current->Id)) {
                    numberHolder = current;
                    continue;
                }
                TJournalReservation r;
                r.Outcome = TJournalReservation::TOutcome::Taken;
                r.Holder = *current;
                return r;
            }
            throw EOdbcError(QStringLiteral("此卡号的记录不断变化，请重试"), QString(), 0);
        });
    } catch (const EOdbcError &error) {
        return failed(error);
    }
}

QString TCardJournal::Finish(const TJournalReservation &reservation, int32_t libraryStatus)
{
    if (reservation.Outcome != TJournalReservation::TOutcome::Reserved)
        return QString();
    // A failed replacement gives the number back to the card set aside, in
    // the same transaction; every other result is one statement.
    const bool giveBack = libraryStatus != 0 && !reservation.SetAside.empty();
    // The result is committed without waiting for the disk: the row that
    // proves the card was written is the reservation, flushed before the
    // write. A power cut in the next moments can only take the result back
    // to "pending"; the next commit (or PostgreSQL's WAL writer, within a
    // fraction of a second) flushes it. SQLite: synchronous NORMAL for this
    // commit; PostgreSQL: synchronous_commit off for this transaction only,
    // set by the statement itself so that it costs no round trip of its own.
    const bool sqlite = isSqlite(m_dbms);
    const bool postgres = m_dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
    try {
        withConnection([&] {
            if (sqlite)
                m_connection.Execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
            if (giveBack)
                m_connection.BeginTransaction();
            try {
                // Only a row still pending changes its status: one that
                // another station replaced meanwhile keeps "replaced", with
                // the answer.
                TOdbcStatement &result = statement(
                    QStringLiteral(
                        "UPDATE card_journal SET status = ?, library_status = ? WHERE id = ? AND status = 'pending'")
                    + (postgres ? QStringLiteral(" AND set_config('synchronous_commit', 'off', true) IS NOT NULL")
                                : QString()));
                result.BindText(1, libraryStatus == 0 ? QStringLiteral("issued") : QStringLiteral("failed"));
                result.BindInt(2, libraryStatus);
                result.BindText(3, reservation.Id);
                result.Execute();
                if (result.RowCount() != 1) {
                    TOdbcStatement &answer
                        = statement(QStringLiteral("UPDATE card_journal SET library_status = ? WHERE id = ?"));
                    answer.BindInt(1, libraryStatus);
                    answer.BindText(2, reservation.Id);
                    answer.Execute();
                } else if (giveBack) {
                    for (const TJournalHolder &row : reservation.SetAside) {
                        TOdbcStatement &back = statement(
                            QStringLiteral("UPDATE card_journal SET status = ? WHERE id = ? AND status = 'replaced'"));
                        back.BindText(1, row.Status);
                        back.BindText(2, row.Id);
                        back.Execute();
                    }
                }
                if (giveBack)
                    m_connection.Commit();
            } catch (const EOdbcError &) {
                // withConnection closes the connection: the next one
                // flushes at each commit again.
                if (giveBack)
                    rollbackQuietly(m_connection);
                throw;
            }
            if (sqlite)
                m_connection.Execute(QStringLiteral("PRAGMA synchronous = FULL"));
        });
    } catch (const EOdbcError &error) {
        return QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：%1").arg(reason(error));
    }
    return QString();
}

std::vector<TJournalRow> TCardJournal::Rows(std::optional<int32_t> cardNumber)
{
    return withConnection([&] {
        TOdbcStatement select
            = m_connection.Prepare(SelectRows + (cardNumber ? QStringLiteral(" WHERE card_number = ?") : QString())
                + QStringLiteral(" ORDER BY written_at DESC, id DESC"));
        if (cardNumber)
            select.BindInt(1, *cardNumber);
        select.Execute();
        return fetchRows(select);
    });
}

namespace {

// The WHERE clause of a filter, and its parameters after those bound before.
struct TFilterClause
{
    QStringList Conditions;
    std::function<void(TOdbcStatement &, int &)> Bind;
};

TFilterClause filterClause(const TJournalFilter &filter)
{
    TFilterClause clause;
    if (filter.CardNumber)
        clause.Conditions << QStringLiteral("card_number = ?");
    // The serial is stored as "DE AD BE EF"; the digits match across its
    // blanks. Hex digits only, so nothing in them means anything to LIKE.
    if (!filter.SerialDigits.isEmpty())
        clause.Conditions << QStringLiteral("REPLACE(card_serial, ' ', '') LIKE ?");
    if (!filter.Serial.isEmpty())
        clause.Conditions << QStringLiteral("card_serial = ?");
    if (filter.Live)
        clause.Conditions << QStringLiteral("status IN ('pending', 'issued')");
    clause.Bind = [filter](TOdbcStatement &statement, int &index) {
        if (filter.CardNumber)
            statement.BindInt(index++, *filter.CardNumber);
        if (!filter.SerialDigits.isEmpty())
            statement.BindText(index++, u'%' + filter.SerialDigits + u'%');
        if (!filter.Serial.isEmpty())
            statement.BindText(index++, filter.Serial);
    };
    return clause;
}

} // namespace

std::vector<TJournalRow> TCardJournal::RowsPage(
    const TJournalFilter &filter, const std::optional<TJournalPosition> &after, int limit)
{
    TFilterClause clause = filterClause(filter);
    // The next page by the last row's place (keyset), not by an offset: each
    // page costs the same however deep in the journal it lies.
    if (after)
        clause.Conditions << QStringLiteral("(written_at < ? OR (written_at = ? AND id < ?))");
    const QString sql = SelectRows
        + (clause.Conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + clause.Conditions.join(u" AND "))
        + QStringLiteral(" ORDER BY written_at DESC, id DESC")
        + (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
    return withConnection([&] {
        TOdbcStatement &select = statement(sql);
        int index = 1;
        clause.Bind(select, index);
        if (after) {
            select.BindText(index++, after->Time);
            select.BindText(index++, after->Time);
            select.BindText(index++, after->Id);
        }
        select.Execute();
        std::vector<TJournalRow> rows = fetchRows(select);
        select.CloseCursor();
        return rows;
    });
}

int64_t TCardJournal::CountRows(const TJournalFilter &filter)
{
    const TFilterClause clause = filterClause(filter);
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM card_journal")
        + (clause.Conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + clause.Conditions.join(u" AND "));
    return withConnection([&] {
        TOdbcStatement &count = statement(sql);
        int index = 1;
        clause.Bind(count, index);
        count.Execute();
        const int64_t rows = count.Fetch() ? count.Int(1).value_or(0) : 0;
        count.CloseCursor();
        return rows;
    });
}

std::vector<TJournalRow> TCardJournal::fetchRows(TOdbcStatement &select)
{
    std::vector<TJournalRow> rows;
    while (select.Fetch()) {
        TJournalRow row;
        row.Id = select.Text(1).value_or(QString());
        row.Time = select.Text(2).value_or(QString());
        row.Card.Station = select.Text(3).value_or(QString());
        row.Card.Operator = select.Text(4).value_or(QString());
        row.Card.Port = int32_t(select.Int(5).value_or(0));
        row.Card.Serial = select.Text(6).value_or(QString());
        if (const auto sector = select.Int(7))
            row.Card.Sector = int32_t(*sector);
        row.Card.UnitCode = select.Text(8).value_or(QString());
        row.Card.CardNumber = int32_t(select.Int(9).value_or(0));
        row.Card.Version = select.Text(10).value_or(QString());
        row.Card.SubCode = select.Text(11).value_or(QString());
        row.Card.FuncAttr = select.Text(12).value_or(QString());
        row.Card.IdentityCode = select.Text(13).value_or(QString());
        row.Status = select.Text(14).value_or(QString());
        if (const auto status = select.Int(15))
            row.LibraryStatus = int32_t(*status);
        row.Replaces = select.Text(16).value_or(QString());
        rows.push_back(std::move(row));
    }
    return rows;
}
