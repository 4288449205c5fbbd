#include "journal/CardJournal.h"

#include "journal/JournalFile.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

// The fewest digits the trigram table finds by.
constexpr int TrigramDigits = 3;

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
    createSchema();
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
    // The embedded file is the program's own: it brings it to this
    // version. On a server a station's account runs no statement that
    // changes the schema, which it may not (PostgreSQL 15 grants no CREATE
    // on the schema "public" to others than its owner): it works on the
    // version it finds, whose statements are this version's, and the owner
    // adds what is new with cardtool --journal-setup; until then a filter
    // is slower, not wrong.
    const TJournalDbms dbms = JournalDbms(m_dbms);
    if (dbms == TJournalDbms::SQLite) {
        try {
            MigrateJournal(m_connection, dbms);
        } catch (const EOdbcError &error) {
            if (error.ConnectionLost())
                throw;
            // Two stations migrating at once: the one that lost the race
            // finds the step done on the second try. A file this account
            // may only read keeps working on the version it holds.
            try {
                MigrateJournal(m_connection, dbms);
            } catch (const EOdbcError &again) {
                if (again.ConnectionLost() || JournalVersion(m_connection, dbms) == 0)
                    throw;
            }
        }
    }
    m_schemaVersion = JournalVersion(m_connection, dbms);
    if (m_schemaVersion == 0)
        throw EOdbcError(JournalSetupNeeded(), QString(), 0);
    m_serialDigitsTable = dbms == TJournalDbms::SQLite && m_schemaVersion >= 3;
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

// Every holder a select with its values bound finds; its cursor closed again.
std::vector<TJournalHolder> holderRows(TOdbcStatement &select)
{
    select.Execute();
    std::vector<TJournalHolder> found;
    while (select.Fetch())
        found.push_back(holderRow(select));
    select.CloseCursor();
    return found;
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
    return holderRows(select);
}

// The rows of this card whose write nobody knows the end of.
std::vector<TJournalHolder> TCardJournal::awaiting(const QString &serial)
{
    TOdbcStatement &select = statement(
        QStringLiteral("SELECT id, card_serial, written_at, status, unit_code, card_number FROM card_journal"
                       " WHERE card_serial = ? AND status = 'pending'"));
    select.BindText(1, serial);
    return holderRows(select);
}

std::vector<TJournalHolder> TCardJournal::Awaiting(const QString &serial)
{
    return withConnection([&] { return awaiting(serial); });
}

QString ResolvedStatus(const TJournalHolder &row, const std::optional<TCardHolding> &holding)
{
    const bool holds = holding && holding->UnitCode == row.UnitCode && holding->CardNumber == row.CardNumber;
    return holds ? QStringLiteral("issued") : QStringLiteral("failed");
}

int TCardJournal::Resolve(const QString &serial, const std::optional<TCardHolding> &holding)
{
    return withConnection([&] {
        const std::vector<TJournalHolder> unchecked = awaiting(serial);
        if (unchecked.empty())
            return 0;
        m_connection.BeginTransaction();
        try {
            int changed = 0;
            bool holdsOne = false;
            for (const TJournalHolder &row : unchecked) {
                const QString status = ResolvedStatus(row, holding);
                TOdbcStatement &update = statement(
                    QStringLiteral("UPDATE card_journal SET status = ? WHERE id = ? AND status = 'pending'"));
                update.BindText(1, status);
                update.BindText(2, row.Id);
                update.Execute();
                changed += int(update.RowCount());
                holdsOne = holdsOne || (update.RowCount() == 1 && status == QLatin1String("issued"));
            }
            // The card holds that number now: a row of the number it held
            // before (given back when its renumbering was not known to have
            // gone through) is set aside.
            if (holdsOne) {
                TOdbcStatement &setAside
                    = statement(QStringLiteral("UPDATE card_journal SET status = 'replaced' WHERE card_serial = ?"
                                               " AND status = 'issued' AND NOT (unit_code = ? AND card_number = ?)"));
                setAside.BindText(1, serial);
                setAside.BindText(2, holding->UnitCode);
                setAside.BindInt(3, holding->CardNumber);
                setAside.Execute();
                changed += int(setAside.RowCount());
            }
            m_connection.Commit();
            return changed;
        } catch (const EOdbcError &) {
            rollbackQuietly(m_connection);
            throw;
        }
    });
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
        TJournalRow row;
        row.Id = id;
        row.Time = utcNow();
        row.Card = card;
        row.Status = QStringLiteral("pending");
        if (replaced)
            row.Replaces = replaced->Id;
        TOdbcStatement &statement = this->statement(JournalInsert(m_schemaVersion));
        BindJournalRow(statement, m_schemaVersion, row);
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
            // A card whose earlier write nobody knows the end of is read
            // first: what it holds decides that row, and then this one.
            if (std::vector<TJournalHolder> unchecked = awaiting(card.Serial); !unchecked.empty()) {
                TJournalReservation r;
                r.Outcome = TJournalReservation::TOutcome::Unchecked;
                r.Awaiting = std::move(unchecked);
                return r;
            }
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

QString TCardJournal::FinishUnknown(const TJournalReservation &reservation, int32_t libraryStatus)
{
    if (reservation.Outcome != TJournalReservation::TOutcome::Reserved)
        return QString();
    // The card may hold this number now, or still the one it held: a row of
    // this card's own that the reservation set aside holds its number again
    // until the card is read (Resolve). Another card's row the operator
    // agreed to replace stays replaced.
    try {
        withConnection([&] {
            m_connection.BeginTransaction();
            try {
                TOdbcStatement &answer = statement(
                    QStringLiteral("UPDATE card_journal SET library_status = ? WHERE id = ? AND status = 'pending'"));
                answer.BindInt(1, libraryStatus);
                answer.BindText(2, reservation.Id);
                answer.Execute();
                for (const TJournalHolder &row : reservation.SetAside) {
                    TOdbcStatement &back = statement(QStringLiteral(
                        "UPDATE card_journal SET status = ? WHERE id = ? AND status = 'replaced' AND EXISTS"
                        " (SELECT 1 FROM card_journal mine WHERE mine.id = ? AND mine.card_serial = "
                        "card_journal.card_serial"
                        " AND NOT (mine.unit_code = card_journal.unit_code AND mine.card_number = "
                        "card_journal.card_number))"));
                    back.BindText(1, row.Status);
                    back.BindText(2, row.Id);
                    back.BindText(3, reservation.Id);
                    back.Execute();
                }
                m_connection.Commit();
            } catch (const EOdbcError &) {
                rollbackQuietly(m_connection);
                throw;
            }
        });
    } catch (const EOdbcError &error) {
        return QStringLiteral("发卡记录未能更新，该记录仍为待核对（pending）：%1").arg(reason(error));
    }
    return QString();
}

std::vector<TJournalRow> TCardJournal::Rows(std::optional<int32_t> cardNumber)
{
    return withConnection([&] {
        TOdbcStatement select = m_connection.Prepare(JournalSelect(m_schemaVersion)
            + (cardNumber ? QStringLiteral(" WHERE card_number = ?") : QString())
            + QStringLiteral(" ORDER BY written_at DESC, id DESC"));
        if (cardNumber)
            select.BindInt(1, *cardNumber);
        select.Execute();
        return fetchRows(select, m_schemaVersion);
    });
}

namespace {

// The WHERE clause of a filter, and its parameters after those bound before.
struct TFilterClause
{
    QStringList Conditions;
    std::function<void(TOdbcStatement &, int &)> Bind;
};

TFilterClause filterClause(const TJournalFilter &filter, bool serialDigitsTable)
{
    TFilterClause clause;
    if (filter.CardNumber)
        clause.Conditions << QStringLiteral("card_number = ?");
    // The serial is stored as "DE AD BE EF"; the digits match across its
    // blanks. Hex digits only, so nothing in them means anything to LIKE.
    // SQLite's trigram table finds three digits or more; fewer match nearly
    // every row, and the rows are read in order until the page is full.
    if (serialDigitsTable && filter.SerialDigits.size() >= TrigramDigits)
        clause.Conditions << QStringLiteral("id IN (SELECT id FROM card_journal_serial_digits WHERE digits LIKE ?)");
    else if (!filter.SerialDigits.isEmpty())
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
    const TJournalFilter &filter, const std::optional<TJournalPosition> &after, int limit, TFrom from)
{
    const bool oldest = from == TFrom::Oldest;
    return withConnection([&] {
        TFilterClause clause = filterClause(filter, m_serialDigitsTable);
        // The next page by the last row's place (keyset), not by an offset:
        // each page costs the same however deep in the journal it lies.
        if (after)
            clause.Conditions << (oldest ? QStringLiteral("(written_at > ? OR (written_at = ? AND id > ?))")
                                         : QStringLiteral("(written_at < ? OR (written_at = ? AND id < ?))"));
        const QString sql = JournalSelect(m_schemaVersion)
            + (clause.Conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + clause.Conditions.join(u" AND "))
            + (oldest ? QStringLiteral(" ORDER BY written_at, id")
                      : QStringLiteral(" ORDER BY written_at DESC, id DESC"))
            + (limit > 0 ? QStringLiteral(" LIMIT %1").arg(limit) : QString());
        TOdbcStatement &select = statement(sql);
        int index = 1;
        clause.Bind(select, index);
        if (after) {
            select.BindText(index++, after->Time);
            select.BindText(index++, after->Time);
            select.BindText(index++, after->Id);
        }
        select.Execute();
        std::vector<TJournalRow> rows = fetchRows(select, m_schemaVersion);
        select.CloseCursor();
        return rows;
    });
}

int64_t TCardJournal::CountRows(const TJournalFilter &filter)
{
    return withConnection([&] {
        const TFilterClause clause = filterClause(filter, m_serialDigitsTable);
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM card_journal")
            + (clause.Conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + clause.Conditions.join(u" AND "));
        TOdbcStatement &count = statement(sql);
        int index = 1;
        clause.Bind(count, index);
        count.Execute();
        const int64_t rows = count.Fetch() ? count.Int(1).value_or(0) : 0;
        count.CloseCursor();
        return rows;
    });
}

std::vector<TJournalRow> TCardJournal::fetchRows(TOdbcStatement &select, int version)
{
    std::vector<TJournalRow> rows;
    while (select.Fetch())
        rows.push_back(FetchJournalRow(select, version));
    return rows;
}
