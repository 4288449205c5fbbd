// The journal of issued cards: one row for every card write that reaches the
// card library, in a database shared by the stations of a site (or an
// embedded SQLite file beside the program).
//
// Before a card is written the station reserves its unit code and card
// number: a row "pending" that a unique index over (unit code, card number)
// of the rows "pending" and "issued" admits only once, so the database, not
// the program, decides between stations. After the card library's answer
// the row becomes "issued", or "failed" with the library's status. A write
// that failed after its first block was sent may have left the card
// holding the number: its row stays "pending", with the library's status,
// and so does the row of a station that ended between the two. Such a row
// awaits a check: it keeps its number until the card is laid again and its
// record decides (Resolve). A replacement marks the earlier row "replaced"
// in the same transaction.
//
// A card holds one number: a card laid again for another number is asked
// about, and the row of the number it held is set aside ("replaced") in the
// transaction that reserves the new one, so the live rows always say which
// number each card holds.
//
// The journal holds no key, DES key or password: only what is printed on
// the card's record and who wrote it where.
#pragma once

#include "journal/JournalSchema.h"
#include "platform/ado/OdbcConnection.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// What a row records of one card write. Hex fields are byte texts in the
// window's form ("00 01 02").
struct TJournalCard
{
    QString Station; // host name
    QString Operator; // login name
    int32_t Port = 0; // 0 is COM1
    QString Serial; // the card's serial as rf_card gave it
    std::optional<int32_t> Sector; // the sector handed to the card library, when a key file was loaded
    QString UnitCode;
    int32_t CardNumber = 0;
    QString Version;
    QString SubCode;
    QString FuncAttr;
    QString IdentityCode;
};

struct TJournalRow
{
    QString Id;
    QString Time; // UTC, ISO 8601 with microseconds
    TJournalCard Card;
    QString Status; // "pending", "issued", "failed" or "replaced"
    std::optional<int32_t> LibraryStatus;
    QString Replaces; // the row this one replaced, if any
};

// A live row: the one that holds a unit code and card number, or one that a
// card holds.
struct TJournalHolder
{
    QString Id;
    QString Serial;
    QString Time;
    QString Status; // "pending" or "issued"
    QString UnitCode;
    int32_t CardNumber = 0;
};

struct TJournalReservation
{
    enum class TOutcome {
        Reserved, // the number is this card's: write it, then Finish
        Taken, // another card holds it (Holder); ask before ReserveReplacing
        Holds, // this card holds another number (Holder); ask before ReserveReplacing
        Unchecked, // rows of this card await a check (Awaiting): read the card, Resolve, reserve again
        Failed, // the journal cannot record (Error): write no card
    };
    TOutcome Outcome = TOutcome::Failed;
    QString Id;
    TJournalHolder Holder;
    QString Error;
    // A replacement: the rows set aside, with their status before, so that
    // a failed write can give them back.
    std::vector<TJournalHolder> SetAside;
    // Unchecked: the rows of this card still "pending".
    std::vector<TJournalHolder> Awaiting;
};

// What a card laid again holds in its sector: its record's unit code (as
// the journal writes it, "00 01") and number; none when it holds no
// management record of ours.
struct TCardHolding
{
    QString UnitCode;
    int32_t CardNumber = 0;
};

// The status a row awaiting a check takes from what its card holds:
// "issued" when the card holds its unit code and number, else "failed".
QString ResolvedStatus(const TJournalHolder &row, const std::optional<TCardHolding> &holding);

// Which rows the journal's window lists: those of one card number, those
// whose card serial holds some hex digits, or both; nothing set is every row.
struct TJournalFilter
{
    std::optional<int32_t> CardNumber;
    QString SerialDigits; // upper-case hex digits, no blanks
    QString Serial; // exactly this card serial, as stored ("DE AD BE EF")
    bool Live = false; // only the rows that hold their number ("pending", "issued")
};

// A row's place in the order newest first: the page after it starts below.
struct TJournalPosition
{
    QString Time;
    QString Id;
};

class TCardJournal
{
public:
    // connectionString: an ODBC connection string. Nothing is opened before
    // the first call that needs the database.
    explicit TCardJournal(QString connectionString);

    // The embedded journal: an SQLite file through the SQLite3 ODBC driver,
    // waiting up to busyTimeoutMs for another station's lock. Empty for a
    // path the driver cannot take (one holding ';').
    static QString EmbeddedConnectionString(const QString &file, int busyTimeoutMs = 5000);

    // Reserves the card's unit code and card number. The same card serial
    // holding them already is no question: its row is replaced at once.
    // Another card holding them is Taken; this card holding another number
    // is Holds.
    TJournalReservation Reserve(const TJournalCard &card);
    // After the operator agreed: sets the agreed rows aside as "replaced"
    // (the number's holder, the row of the number this card held) and
    // reserves the number for this card, in one transaction. Taken or Holds
    // again for a live row that was not agreed to.
    TJournalReservation ReserveReplacing(const TJournalCard &card, const std::vector<TJournalHolder> &agreed);
    TJournalReservation ReserveReplacing(const TJournalCard &card, const TJournalHolder &holder)
    {
        return ReserveReplacing(card, std::vector<TJournalHolder> { holder });
    }
    // Records the card library's answer to a Reserved reservation (0: the
    // card is written). Empty when recorded, else why not; the row then
    // stays "pending".
    QString Finish(const TJournalReservation &reservation, int32_t libraryStatus);
    // Records the card library's answer to a write that failed after its
    // first block was sent: the row stays "pending", holding its number,
    // until the card is read again. Empty when recorded, else why not.
    QString FinishUnknown(const TJournalReservation &reservation, int32_t libraryStatus);
    // The rows of the card of serial that await a check ("pending").
    // Throws EOdbcError.
    std::vector<TJournalHolder> Awaiting(const QString &serial);
    // Settles the rows awaiting a check of the card of serial by what it
    // was read to hold (ResolvedStatus); a row settled meanwhile keeps its
    // status. How many rows changed. Throws EOdbcError.
    int Resolve(const QString &serial, const std::optional<TCardHolding> &holding);

    // The rows, newest first; only those of one card number when given.
    // Throws EOdbcError.
    std::vector<TJournalRow> Rows(std::optional<int32_t> cardNumber = std::nullopt);
    // A page of the rows the filter admits, newest first: at most limit rows
    // (all when limit is 0), those after `after` when given. From the oldest
    // end instead: oldest first, those newer than `after`. Throws
    // EOdbcError.
    enum class TFrom { Newest, Oldest };
    std::vector<TJournalRow> RowsPage(const TJournalFilter &filter, const std::optional<TJournalPosition> &after,
        int limit, TFrom from = TFrom::Newest);
    // How many rows the filter admits. Throws EOdbcError.
    int64_t CountRows(const TJournalFilter &filter);

    // Whether an error means another row holds the key: SQLSTATE 23505, or
    // for SQLite the native code 19 (SQLITE_CONSTRAINT), never its 5
    // ("database is locked").
    static bool IsDuplicate(const EOdbcError &error, const QString &dbmsName);

    // Seconds a login and a statement may take.
    static constexpr int LoginTimeout = 5;
    static constexpr int QueryTimeout = 5;

    // From any thread: the caller no longer waits for the call under way.
    // It runs no further statement (the one in flight ends as the server
    // decides), and this object is not to be used again.
    void Abandon() { m_abandoned = true; }
    bool Abandoned() const { return m_abandoned; }

private:
    void open();
    void close();
    TOdbcStatement &statement(const QString &sql);
    void createSchema();
    template <typename Operation> auto withConnection(Operation operation);
    std::optional<TJournalHolder> holder(const QString &unitCode, int32_t cardNumber);
    std::vector<TJournalHolder> heldByCard(const TJournalCard &card);
    std::vector<TJournalHolder> awaiting(const QString &serial);
    static std::vector<TJournalRow> fetchRows(TOdbcStatement &select, int version);
    TJournalReservation attempt(const TJournalCard &card, std::vector<TJournalHolder> agreed);
    TJournalReservation failed(const EOdbcError &error) const;

    QString m_connectionString;
    TOdbcConnection m_connection;
    std::map<QString, TOdbcStatement> m_statements; // of m_connection, by their SQL
    QString m_dbms;
    int m_schemaVersion = 0; // the journal's, as found (or migrated to) when opened: its statements' columns
    bool m_serialDigitsTable = false; // SQLite's trigram table of the serials is there
    std::atomic<bool> m_abandoned { false };
};
