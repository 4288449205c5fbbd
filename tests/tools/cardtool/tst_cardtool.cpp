// The card reader tool against the reader emulator: a card issued by the
// card library, a blank card and a card whose record was tampered with.
#include "devices/iccrf/iccrf_ext.h"
#include "devices/rfic/CardLayout.h"
#include "journal/CardJournal.h"
#include "shared/ShareApi.h"
#include "tests/fixtures/EmulatorFixture.h"
#include "tools/keyfile/KeyFileFormat.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {

constexpr int32_t Port = 1;
const rfic::DesBlock desKey { 0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73 };
const rfic::SectorPin pin { 4, 0x77, 0x01, { 0xF, 0xE, 0xD, 0xC, 0xB, 0xA } };

class CardToolTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_reader.MapPort(Port);
        m_keyFile = QString::fromStdString(m_reader.Dir() + "/key.dtu");
        m_desKeyFile = QString::fromStdString(m_reader.Dir() + "/deskey.hex");
        keyfile::WriteKeyFile(m_keyFile, pin, desKey);
        QFile file(m_desKeyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0E329232EA6D0D73\n");
    }

    // Issues the card on the reader through the two libraries, with the
    // customer's key unless another is given.
    void issue(const rfic::SectorPin &with = pin)
    {
        const int32_t handle = rf_init(Port, 115200);
        ASSERT_GT(handle, 0);
        unsigned char digits[6], serial[4], unit[3] { 0xAB, 0xCD, 0x00 }, identity[4] { 0x01, 0x23, 0x45, 0x67 };
        std::copy(with.Digits.begin(), with.Digits.end(), digits);
        SetPin(with.Sector, with.Byte1, with.Byte2, digits);
        ASSERT_EQ(rf_card(handle, 0, serial) & 0xFFFF, 0);
        EXPECT_EQ(WriteManageCard(handle, unit, serial, 258, 0x02, 0x5A, 0xAA, identity, 1), 0);
        rf_exit(handle);
    }

    int runTool(const QStringList &reader = { QStringLiteral("--port"), QString::number(Port) },
        const QString &tool = QStringLiteral(CARDTOOL_PATH))
    {
        QProcess process;
        process.start(tool,
            reader + QStringList { QStringLiteral("--keyfile"), m_keyFile, QStringLiteral("--deskey"), m_desKeyFile });
        if (!process.waitForFinished(15000)) {
            process.kill();
            return -1;
        }
        m_out = QString::fromUtf8(process.readAllStandardOutput());
        m_err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    emu::EmulatorFixture m_reader;
    QString m_keyFile, m_desKeyFile, m_out, m_err;
};

TEST_F(CardToolTest, ShowsTheFieldsOfAnIssuedCard)
{
    issue();
    ASSERT_EQ(runTool(), 0) << m_err.toStdString();
    for (const char *line : { "card kind:          01 (management card)", "unit code:          AB CD (branch 00)",
             "card number:        000102 (258)", "version:            02", "subsidiary code:    5A",
             "function attribute: AA", "identity code:      01 23 45 67" })
        EXPECT_TRUE(m_out.contains(QLatin1String(line))) << line << "\n" << m_out.toStdString();
    EXPECT_TRUE(m_out.contains(QRegularExpression(QStringLiteral("check byte: +[0-9A-F]{2} OK"))))
        << m_out.toStdString();
    // The card's four serial bytes, nothing beside them.
    EXPECT_TRUE(m_out.contains(
        QRegularExpression(QStringLiteral("^serial: +[0-9A-F]{8}$"), QRegularExpression::MultilineOption)))
        << m_out.toStdString();
}

// Ports are counted in decimal from 0 for COM1, also past COM10.
TEST_F(CardToolTest, APortPastTheTenthIsReadInDecimal)
{
    issue();
    m_reader.MapPort(10);
    EXPECT_EQ(runTool({ QStringLiteral("--port"), QStringLiteral("10") }), 0) << m_err.toStdString();
    EXPECT_TRUE(m_out.contains(QLatin1String("card number:        000102"))) << m_out.toStdString();
}

TEST_F(CardToolTest, AReaderPortOrRateThatCannotBeIsABadArgument)
{
    issue();
    for (const QStringList &reader : { QStringList { QStringLiteral("--baud"), QStringLiteral("115200") },
             QStringList { QStringLiteral("--port"), QStringLiteral("-1") },
             QStringList { QStringLiteral("--port"), QStringLiteral("one") },
             QStringList {
                 QStringLiteral("--port"), QString::number(Port), QStringLiteral("--baud"), QStringLiteral("0") },
             QStringList { QStringLiteral("--port"), QString::number(Port), QStringLiteral("--baud"),
                 QStringLiteral("-9600") } }) {
        SCOPED_TRACE(reader.join(u' ').toStdString());
        EXPECT_EQ(runTool(reader), 2);
        EXPECT_TRUE(m_err.contains(QLatin1String("--port n"))) << m_err.toStdString();
        EXPECT_FALSE(m_out.contains(QLatin1String("serial:"))) << "the reader was opened";
    }
}

// A row of the card awaiting a check (a write that stopped, a program
// killed) is settled by what cardtool reads: issued when the card holds its
// number, failed for a blank card.
TEST_F(CardToolTest, ReadingACardSettlesItsRowsAwaitingACheck)
{
    // A program directory of its own, with its journal beside cardtool.
    const QDir program(QString::fromStdString(m_reader.Dir()));
    for (const char *file : { CARDTOOL_PATH, ICCRF_PATH, ODBC_MODULE_PATH }) {
        const QString from = QString::fromUtf8(file);
        ASSERT_TRUE(QFile::copy(from, program.filePath(from.section(u'/', -1))));
    }
    const QString tool = program.filePath(QStringLiteral("cardtool"));
    const QStringList reader { QStringLiteral("--port"), QString::number(Port) };
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
    const QString uid = QString::fromStdString(m_reader.Send("uid?").substr(4)).toUpper();
    QStringList pairs;
    for (int i = 0; i + 1 < uid.size(); i += 2)
        pairs << uid.mid(i, 2);
    TJournalCard card;
    card.Serial = pairs.join(u' ');
    card.UnitCode = QStringLiteral("AB CD");
    card.CardNumber = 258;
    TCardJournal journal(TCardJournal::EmbeddedConnectionString(program.filePath(QStringLiteral("journal.db"))));
    auto status = [&] { return journal.Rows(258).at(0).Status.toStdString(); };

    // Blank, the card holds nothing of ours.
    ASSERT_EQ(journal.Reserve(card).Outcome, TJournalReservation::TOutcome::Reserved);
    EXPECT_EQ(runTool(reader, tool), 3) << m_err.toStdString();
    EXPECT_EQ(status(), "failed");

    // Issued, it holds the number.
    ASSERT_EQ(journal.Reserve(card).Outcome, TJournalReservation::TOutcome::Reserved);
    issue();
    ASSERT_EQ(runTool(reader, tool), 0) << m_err.toStdString();
    EXPECT_TRUE(m_err.contains(QStringLiteral("1 row(s)"))) << m_err.toStdString();
    EXPECT_EQ(status(), "issued");
    // Read again, nothing is left to settle.
    ASSERT_EQ(runTool(reader, tool), 0) << m_err.toStdString();
    EXPECT_FALSE(m_err.contains(QStringLiteral("row(s)"))) << m_err.toStdString();
}

// Reading a card where the program has never made a journal makes none.
TEST_F(CardToolTest, ReadingACardMakesNoJournal)
{
    const QDir program(QString::fromStdString(m_reader.Dir()));
    for (const char *file : { CARDTOOL_PATH, ICCRF_PATH, ODBC_MODULE_PATH }) {
        const QString from = QString::fromUtf8(file);
        ASSERT_TRUE(QFile::copy(from, program.filePath(from.section(u'/', -1))));
    }
    const QString tool = program.filePath(QStringLiteral("cardtool"));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::ExeOwner);
    issue();
    ASSERT_EQ(runTool({ QStringLiteral("--port"), QString::number(Port) }, tool), 0) << m_err.toStdString();
    EXPECT_FALSE(QFile::exists(program.filePath(QStringLiteral("journal.db"))));
}

TEST_F(CardToolTest, BlankCardIsNoManagementCard)
{
    EXPECT_EQ(runTool(), 3);
    EXPECT_TRUE(m_err.contains(QLatin1String("transport key"))) << m_err.toStdString();
}

TEST_F(CardToolTest, TamperedRecordFailsTheCheck)
{
    issue();
    // Change the card number on the card with the customer key, check byte untouched.
    const int32_t handle = rf_init(Port, 115200);
    ASSERT_GT(handle, 0);
    unsigned char serial[4];
    ASSERT_EQ(rf_card(handle, 0, serial) & 0xFFFF, 0);
    const rfic::MifareKey key = rfic::CustomerKey(pin);
    ASSERT_EQ(rf_authentication_key(handle, 0, rfic::TrailerBlock(pin.Sector), key.data()), 0);
    rfic::CardBlock record {};
    ASSERT_EQ(rf_read(handle, rfic::RecordBlock(pin.Sector), record.data()), 0);
    record[6] ^= 0x01;
    ASSERT_EQ(rf_write(handle, rfic::RecordBlock(pin.Sector), record.data()), 0);
    rf_exit(handle);

    EXPECT_EQ(runTool(), 3);
    EXPECT_TRUE(m_out.contains(QLatin1String("WRONG"))) << m_out.toStdString();
}

// A card another customer issued (another key in the same sector) is not
// one of this customer's management cards, and is not a reader fault.
TEST_F(CardToolTest, ACardOfAnotherCustomerIsNoManagementCard)
{
    rfic::SectorPin other = pin;
    other.Digits = { 1, 2, 3, 4, 5, 6 };
    issue(other);
    EXPECT_EQ(runTool(), 3) << m_err.toStdString();
    EXPECT_TRUE(m_err.contains(QLatin1String("the customer key does not open the sector"))) << m_err.toStdString();
    EXPECT_FALSE(m_out.contains(QLatin1String("record:"))) << m_out.toStdString();
}

TEST_F(CardToolTest, NoCardAndNoKeyFileFail)
{
    m_reader.RemoveCard();
    EXPECT_EQ(runTool(), 1);
    QFile::remove(m_keyFile);
    EXPECT_EQ(runTool(), 2);
}

} // namespace

// A port that the window (here: this process) holds, or that a terminal
// program holds by its lock file in /run/lock, is in use: cardtool says so
// instead of "no reader answers".
TEST_F(CardToolTest, APortHeldByAnotherProgramIsInUse)
{
    issue();
    const int32_t handle = rf_init(Port, 115200);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(runTool(), 1);
    EXPECT_TRUE(m_err.contains(QStringLiteral("port 1 is in use by another program"))) << m_err.toStdString();
    rf_exit(handle);
    ASSERT_EQ(runTool(), 0) << m_err.toStdString();

    // The UUCP lock of the line's device, naming a live process (this one).
    const QString device = QFileInfo(QString::fromStdString(m_reader.PortPath())).canonicalFilePath();
    QFile lock(QStringLiteral("/run/lock/LCK..") + device.section(u'/', -1));
    if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        GTEST_SKIP() << "cannot make " << lock.fileName().toStdString()
                     << " (run as root, or as a member of a group that may write /run/lock)";
    lock.write(QStringLiteral("%1\n").arg(QCoreApplication::applicationPid(), 10).toLatin1());
    lock.close();
    EXPECT_EQ(runTool(), 1);
    EXPECT_TRUE(m_err.contains(QStringLiteral("in use by another program"))) << m_err.toStdString();
    lock.remove();
    EXPECT_EQ(runTool(), 0) << m_err.toStdString();
}
