// The native ODBC layer on the SQLite3 driver: bound values, transactions,
// and the SQLSTATE and native code of each failure.
#include "journal/CardJournal.h"
#include "platform/ado/OdbcConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class OdbcSqlite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("data.db"));
        open(m_db);
        m_db.Execute(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER)"));
    }

    void open(TOdbcConnection &connection, int busyMs = 2000)
    {
        connection.Open(TCardJournal::EmbeddedConnectionString(m_file, busyMs), 5);
    }

    int64_t count()
    {
        TOdbcStatement s = m_db.Prepare(QStringLiteral("SELECT COUNT(*) FROM t"));
        s.Execute();
        EXPECT_TRUE(s.Fetch());
        return s.Int(1).value_or(-1);
    }

    void insert(TOdbcConnection &connection, const QString &name)
    {
        TOdbcStatement s = connection.Prepare(QStringLiteral("INSERT INTO t (name) VALUES (?)"));
        s.BindText(1, name);
        s.Execute();
    }

    QTemporaryDir m_dir;
    QString m_file;
    TOdbcConnection m_db;
};

TEST_F(OdbcSqlite, BoundValuesAreStoredAsDataAndReadBackUnchanged)
{
    EXPECT_EQ(m_db.DbmsName(), QStringLiteral("SQLite"));
    const QString values[] = { QStringLiteral("x'); DROP TABLE t; --"), QStringLiteral("卡号 \"一\" ?"), QString(),
        QString(700, u'长') + QStringLiteral("end") };
    TOdbcStatement insert = m_db.Prepare(QStringLiteral("INSERT INTO t (name, n) VALUES (?, ?)"));
    int64_t n = 0;
    for (const QString &value : values) {
        insert.BindText(1, value);
        insert.BindInt(2, (int64_t(1) << 40) + n++);
        insert.Execute();
        EXPECT_EQ(insert.RowCount(), 1);
    }
    insert.BindNull(1);
    insert.BindNull(2);
    insert.Execute();

    TOdbcStatement select = m_db.Prepare(QStringLiteral("SELECT name, n FROM t ORDER BY id"));
    select.Execute();
    n = 0;
    for (const QString &value : values) {
        ASSERT_TRUE(select.Fetch());
        EXPECT_EQ(select.Text(1), std::optional<QString>(value));
        EXPECT_EQ(select.Int(2), std::optional<int64_t>((int64_t(1) << 40) + n++));
    }
    ASSERT_TRUE(select.Fetch());
    EXPECT_EQ(select.Text(1), std::nullopt);
    EXPECT_EQ(select.Int(2), std::nullopt);
    EXPECT_FALSE(select.Fetch());

    // A parameter without a value is refused before anything runs.
    TOdbcStatement unbound = m_db.Prepare(QStringLiteral("INSERT INTO t (name, n) VALUES (?, ?)"));
    unbound.BindText(2, QStringLiteral("x"));
    EXPECT_THROW(unbound.Execute(), EOdbcError);
    EXPECT_EQ(count(), 5);
}

TEST_F(OdbcSqlite, RollbackDiscardsAndCommitKeeps)
{
    m_db.BeginTransaction();
    insert(m_db, QStringLiteral("a"));
    m_db.Rollback();
    EXPECT_EQ(count(), 0);
    m_db.BeginTransaction();
    insert(m_db, QStringLiteral("b"));
    m_db.Commit();
    // Back to autocommit: another connection sees each row at once.
    insert(m_db, QStringLiteral("c"));
    TOdbcConnection other;
    open(other);
    TOdbcStatement s = other.Prepare(QStringLiteral("SELECT name FROM t ORDER BY name"));
    s.Execute();
    ASSERT_TRUE(s.Fetch());
    EXPECT_EQ(s.Text(1), QStringLiteral("b"));
    ASSERT_TRUE(s.Fetch());
    EXPECT_EQ(s.Text(1), QStringLiteral("c"));
}

TEST_F(OdbcSqlite, FailuresKeepTheirCodesAndALockIsNoDuplicate)
{
    insert(m_db, QStringLiteral("a"));
    try {
        insert(m_db, QStringLiteral("a"));
        FAIL() << "a duplicate was accepted";
    } catch (const EOdbcError &e) {
        EXPECT_EQ(e.SqlState, QStringLiteral("HY000"));
        EXPECT_EQ(e.NativeError, 19);
        EXPECT_TRUE(TCardJournal::IsDuplicate(e, m_db.DbmsName()));
        EXPECT_FALSE(e.ConnectionLost());
    }

    // Another connection holds the write lock past the busy time-out.
    TOdbcConnection holder;
    open(holder);
    holder.BeginTransaction();
    insert(holder, QStringLiteral("held"));
    TOdbcConnection waiter;
    open(waiter, 100);
    try {
        insert(waiter, QStringLiteral("b"));
        FAIL() << "the write went through a held lock";
    } catch (const EOdbcError &e) {
        EXPECT_EQ(e.NativeError, 5) << e.Message.toStdString();
        EXPECT_FALSE(TCardJournal::IsDuplicate(e, waiter.DbmsName()));
    }
    holder.Rollback();
    insert(waiter, QStringLiteral("b"));

    try {
        m_db.Execute(QStringLiteral("SELEC nothing"));
        FAIL() << "bad SQL ran";
    } catch (const EOdbcError &e) {
        EXPECT_FALSE(e.SqlState.isEmpty());
        EXPECT_FALSE(TCardJournal::IsDuplicate(e, m_db.DbmsName()));
    }
}

TEST_F(OdbcSqlite, AStatementOutlivingItsConnectionFailsCleanly)
{
    TOdbcStatement s = m_db.Prepare(QStringLiteral("SELECT 1"));
    m_db.Close();
    EXPECT_FALSE(m_db.Connected());
    try {
        s.Execute();
        FAIL() << "a statement ran on a closed connection";
    } catch (const EOdbcError &e) {
        EXPECT_TRUE(e.ConnectionLost());
    }
    EXPECT_THROW(m_db.Prepare(QStringLiteral("SELECT 1")), EOdbcError);
}

TEST(OdbcSqlitePath, AFolderNameWithBlanksAndChineseIsTakenAndOneWithASemicolonRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("a b=c 卡 {x}"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/j.db");
    TOdbcConnection db;
    db.Open(TCardJournal::EmbeddedConnectionString(file), 5);
    db.Execute(QStringLiteral("CREATE TABLE t (x INTEGER)"));
    db.Close();
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The driver would cut the path at the ';' and open another file.
    EXPECT_TRUE(TCardJournal::EmbeddedConnectionString(dir.filePath(QStringLiteral("a;b/j.db"))).isEmpty());
}

TEST(OdbcOpen, AMissingDriverIsAnErrorNamingIt)
{
    TOdbcConnection db;
    try {
        db.Open(QStringLiteral("Driver={No Such Driver};Database=x;"), 2);
        FAIL() << "opened a connection through a driver that does not exist";
    } catch (const EOdbcError &e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("No Such Driver"))) << e.Message.toStdString();
    }
    EXPECT_FALSE(db.Connected());
}

} // namespace
