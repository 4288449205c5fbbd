// Card writes through the main window with the embedded journal.
#include "../journal/JournalTestCard.h"
#include "JournalWindow.h"

#include "EventLoopProbe.h"

#include "platform/ado/OdbcConnection.h"
#include "shared/sharefun.h"

#include "issuing/JournalView.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

constexpr std::array<uint8_t, 4> CardA { 0xDE, 0xAD, 0xBE, 0xEF };
constexpr std::array<uint8_t, 4> CardB { 0x01, 0x02, 0x03, 0x04 };

const QString Issued = QStringLiteral("发管理卡成功！");

std::vector<std::string> summary(const std::vector<TJournalRow> &rows)
{
    std::vector<std::string> out;
    for (const TJournalRow &row : rows)
        out.push_back(
            QStringLiteral("%1/%2/%3").arg(row.Card.CardNumber).arg(row.Card.Serial, row.Status).toStdString());
    return out;
}

// A database server on loopback that takes connections and never says a
// word: a hung server, or a network that drops its answers.
class SilentListener
{
public:
    SilentListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || listen(m_socket, 8) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (m_socket >= 0)
            close(m_socket);
    }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(JournalWindowTest, AWriteThroughTheWindowIsJournaledWithItsFields)
{
    const QString file = m_dir.filePath(QStringLiteral("journal.db"));
    EXPECT_FALSE(QFile::exists(file));
    m_form->Edit3->SetText(QStringLiteral("12 34"));
    m_form->Edit5->SetText(QStringLiteral("01 02 03 04"));
    JournalSector = 3;
    // The reservation is committed (another connection sees it) by the
    // time the card library writes the card.
    std::vector<std::string> whileWritten;
    m_fake.DuringWrite = [&] { whileWritten = summary(rows()); };
    const auto boxes = write(QStringLiteral("00 01 02"), CardA);
    m_fake.DuringWrite = nullptr;
    EXPECT_EQ(whileWritten, (std::vector<std::string> { "258/DE AD BE EF/pending" }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Text, Issued);
    ASSERT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_TRUE(QFile::exists(file));

    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    const TJournalRow &row = written[0];
    EXPECT_EQ(row.Status, QStringLiteral("issued"));
    EXPECT_EQ(row.Card.Serial, QStringLiteral("DE AD BE EF"));
    EXPECT_EQ(row.Card.UnitCode, QStringLiteral("12 34"));
    EXPECT_EQ(row.Card.CardNumber, 258);
    EXPECT_EQ(row.Card.IdentityCode, QStringLiteral("01 02 03 04"));
    EXPECT_EQ(row.Card.Version, QStringLiteral("01"));
    EXPECT_EQ(row.Card.SubCode, QStringLiteral("FF"));
    EXPECT_EQ(row.Card.FuncAttr, QStringLiteral("AA"));
    EXPECT_EQ(row.Card.Port, 2);
    EXPECT_EQ(row.Card.Sector, 3);
    EXPECT_FALSE(row.Card.Station.isEmpty());
    EXPECT_FALSE(row.Card.Operator.isEmpty());

    // A write the card library refused before writing (wrong key) is
    // recorded with its status.
    m_fake.WriteResult = -4;
    const auto refused = write(QStringLiteral("00 01 03"), CardB);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Text, QStringLiteral("写卡失败！"));
    EXPECT_EQ(rows(0x103).at(0).Status, QStringLiteral("failed"));
    EXPECT_EQ(rows(0x103).at(0).LibraryStatus, -4);
    // A card the reader did not find reached no library write: no row.
    m_fake.CardResult = 1;
    write(QStringLiteral("00 01 04"), CardA);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(JournalWindowTest, AnotherCardOnAnIssuedNumberAsksAndNoWritesNothing)
{
    ASSERT_EQ(write(QStringLiteral("00 01 02"), CardA).at(0).Text, Issued);
    const TJournalRow first = rows().at(0);

    const auto declined = write(QStringLiteral("00 01 02"), CardB, { IDNO });
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].Caption, QStringLiteral("确认"));
    TJournalCard asked;
    asked.CardNumber = 258;
    TJournalHolder holder { first.Id, first.Card.Serial, first.Time, first.Status, first.Card.UnitCode, 258 };
    EXPECT_EQ(declined[0].Text, DuplicateQuestion(asked, holder));
    EXPECT_TRUE(declined[0].Text.startsWith(QStringLiteral("卡号 00 01 02 已于 ")));
    EXPECT_TRUE(declined[0].Text.endsWith(QStringLiteral(" 发给卡 DE AD BE EF。\n是否继续发卡？")));
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_EQ(rows().size(), 1u);

    const auto agreed = write(QStringLiteral("00 01 02"), CardB, { IDYES });
    ASSERT_EQ(agreed.size(), 2u);
    EXPECT_EQ(agreed[1].Text, Issued);
    EXPECT_EQ(m_fake.Writes.size(), 2u);
    EXPECT_EQ(m_fake.Writes.back().Serial, CardB);
    const auto after = rows(258);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].Card.Serial, QStringLiteral("01 02 03 04"));
    EXPECT_EQ(after[0].Status, QStringLiteral("issued"));
    EXPECT_EQ(after[0].Replaces, first.Id);
    EXPECT_EQ(after[1].Id, first.Id);
    EXPECT_EQ(after[1].Status, QStringLiteral("replaced"));

    // The same card again: no question.
    EXPECT_EQ(write(QStringLiteral("00 01 02"), CardB).size(), 1u);
    EXPECT_EQ(m_fake.Writes.size(), 3u);
}

TEST_F(JournalWindowTest, AJournalThatCannotBeReachedWritesNoCardAndSaysWhy)
{
    JournalConfig.ConnectionString = QStringLiteral("Driver={No Such Driver};Server=nowhere;");
    const auto boxes = write(QStringLiteral("00 01 02"), CardA);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(boxes[0].Text.startsWith(QStringLiteral("发卡记录无法写入，未写卡：找不到或无法加载数据库驱动程序（")))
        << boxes[0].Text.toStdString();
    EXPECT_EQ(m_fake.Cards.size(), 1u);
    EXPECT_TRUE(m_fake.Writes.empty());
}

TEST_F(JournalWindowTest, EnterEnterOnANumberAnotherCardHoldsIssuesNoSecondCard)
{
    ASSERT_EQ(write(QStringLiteral("00 01 02"), CardA).at(0).Text, Issued);
    // The real boxes, each answered with Enter as it appears.
    SetMessageBoxHook({});
    std::vector<QString> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&seen] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            seen.push_back(box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->text());
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        }
    });
    poll.start(10);
    m_fake.Serial = CardB;
    m_form->Edit4->setFocus();
    QTest::keyClick(m_form->Edit4, Qt::Key_Return); // 写卡, then the question, answered by the second Enter
    WaitUntilIdle(m_form);
    poll.stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].endsWith(QStringLiteral(" 发给卡 DE AD BE EF。\n是否继续发卡？"))) << seen[0].toStdString();
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_EQ(summary(rows()), (std::vector<std::string> { "258/DE AD BE EF/issued" }));
}

// While a card is written nothing else starts: Ctrl+L, Ctrl+J and the
// menu's entries open no panel, and the keys typed meanwhile reach the box
// that follows, as on a window frozen by its write: Enter, Enter on a slow
// card writes one card and closes its box.
TEST_F(JournalWindowTest, KeysAndEntriesDuringAWriteWaitForItsBox)
{
    SetMessageBoxHook({}); // the real boxes
    HeldWrite hold;
    m_fake.DuringWrite = hold.Hook();
    // Every modal window shown, by its text (a box) or its class (a panel).
    struct ShowWatch : QObject
    {
        std::vector<std::string> Shown;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->isModal()) {
                const auto *label = widget->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
                Shown.push_back(label ? label->text().toStdString() : widget->metaObject()->className());
            }
            return false;
        }
    } shows;
    qApp->installEventFilter(&shows);
    bool typed = false;
    int ticksShown = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        if (!typed && hold.Writing) {
            // The write is under way: the shortcuts, the entries, Enter.
            typed = true;
            QTest::keyClick(m_form->Edit4, Qt::Key_L, Qt::ControlModifier);
            QTest::keyClick(m_form->Edit4, Qt::Key_J, Qt::ControlModifier);
            m_form->N_Continuous->trigger();
            m_form->N_Journal->trigger();
            QTest::keyClick(m_form->Edit4, Qt::Key_Return);
            hold.Released = true;
        }
        // A box nobody closes would hang the test: closed, and seen so.
        ticksShown = QApplication::activeModalWidget() ? ticksShown + 1 : 0;
        if (ticksShown > 300) {
            shows.Shown.push_back("left open");
            QApplication::activeModalWidget()->close();
        }
    });
    watch.start(10);
    m_fake.Serial = CardA;
    m_form->Edit4->SetText(QStringLiteral("00 01 02"));
    m_form->Edit4->setFocus();
    QTest::keyClick(m_form->Edit4, Qt::Key_Return);
    WaitUntilIdle(m_form);
    watch.stop();
    qApp->removeEventFilter(&shows);
    EXPECT_TRUE(typed);
    EXPECT_EQ(shows.Shown, std::vector<std::string> { Issued.toStdString() });
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_EQ(summary(rows()), (std::vector<std::string> { "258/DE AD BE EF/issued" }));
    // Once done, the entries work again.
    EXPECT_TRUE(m_form->N_Continuous->isEnabled());
    EXPECT_TRUE(m_form->N_Journal->isEnabled());
}

TEST_F(JournalWindowTest, TheSameCardLaidAgainForTheNextNumberIsAskedBeforeItIsWritten)
{
    JournalConfig.AutoAdvance = true;
    ASSERT_EQ(write(QStringLiteral("00 01 02"), CardA).at(0).Text, Issued);
    ASSERT_EQ(m_form->Edit4->Text(), QStringLiteral("00 01 03"));

    // Left on the reader, the card is asked about, 否 the default: nothing
    // written, and the journal still gives it its first number.
    const auto declined = write(m_form->Edit4->Text(), CardA, { IDNO });
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].Caption, QStringLiteral("确认"));
    EXPECT_EQ(declined[0].Type & MB_DEFMASK, uint32_t(MB_DEFBUTTON2));
    EXPECT_TRUE(declined[0].Text.startsWith(QStringLiteral("卡 DE AD BE EF 已于 "))) << declined[0].Text.toStdString();
    EXPECT_TRUE(declined[0].Text.endsWith(QStringLiteral(" 发为卡号 00 01 02。\n是否改发卡号 00 01 03？")));
    EXPECT_EQ(m_fake.Writes.size(), 1u);
    EXPECT_EQ(m_form->Edit4->Text(), QStringLiteral("00 01 03"));
    EXPECT_EQ(summary(rows()), (std::vector<std::string> { "258/DE AD BE EF/issued" }));

    // 是: the old number is set aside with the new one's reservation.
    const auto agreed = write(m_form->Edit4->Text(), CardA, { IDYES });
    ASSERT_EQ(agreed.size(), 2u);
    EXPECT_EQ(agreed[1].Text, Issued);
    EXPECT_EQ(m_fake.Writes.size(), 2u);
    const auto after = rows();
    EXPECT_EQ(summary(after), (std::vector<std::string> { "259/DE AD BE EF/issued", "258/DE AD BE EF/replaced" }));
    EXPECT_EQ(after[0].Replaces, after[1].Id);

    // A write that stops after its first block may have left the new
    // number on the card, or the old one: both are held until the card is
    // read again.
    m_fake.WriteResult = -5;
    write(m_form->Edit4->Text(), CardA, { IDYES });
    EXPECT_EQ(summary(rows()),
        (std::vector<std::string> { "260/DE AD BE EF/pending", "259/DE AD BE EF/issued", "258/DE AD BE EF/replaced" }));
    // Read again, it still holds its old number: the new row failed, and
    // the card is asked about again.
    m_fake.WriteResult = 0;
    m_fake.ReadResult = 0;
    m_fake.ReadCardNo = 259;
    write(m_form->Edit4->Text(), CardA, { IDNO });
    EXPECT_EQ(summary(rows()),
        (std::vector<std::string> { "260/DE AD BE EF/failed", "259/DE AD BE EF/issued", "258/DE AD BE EF/replaced" }));
}

// A write that fails once its first block was sent may have left the card
// holding the number: the row keeps it until the card is laid again, and
// then the card's record decides.
TEST_F(JournalWindowTest, AWriteStoppedAfterItsFirstBlockKeepsTheNumberUntilTheCardIsRead)
{
    struct Case
    {
        const char *Name;
        int32_t ReadResult; // what the card laid again reads as
        std::vector<const char *> After; // the number's rows once the card was laid again for it
        bool Written; // whether it was written then
    };
    const Case cases[] = {
        // It holds the number: the row is issued, and the card is written
        // again for it (its trailer may not be).
        { "holds", 0, { "issued", "replaced" }, true },
        // It holds nothing of ours: the row failed, the number free.
        { "blank", 1, { "issued", "failed" }, true },
        // It cannot be read: nothing is decided, nothing written.
        { "unreadable", -6, { "pending" }, false },
    };
    int32_t number = 0x200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ++number;
        const QString numberText = CardNumberText(number);
        // A fresh card each time: the card before holds its number still.
        const std::array<uint8_t, 4> card { 0xA0, 0x00, 0x00, uint8_t(number) };
        m_fake = FakeDevices {};
        m_fake.WriteResult = -5;
        const auto stopped = write(numberText, card);
        ASSERT_EQ(stopped.size(), 1u);
        EXPECT_EQ(stopped[0].Text, UnknownWriteText(number));
        ASSERT_EQ(rows(number).size(), 1u);
        EXPECT_EQ(rows(number)[0].Status, QStringLiteral("pending"));
        EXPECT_EQ(rows(number)[0].LibraryStatus, -5);

        // No other card is given the number without a question.
        m_fake.WriteResult = 0;
        const auto other = write(numberText, CardB, { IDNO });
        ASSERT_EQ(other.size(), 1u);
        EXPECT_TRUE(other[0].Text.startsWith(QStringLiteral("卡号 ") + numberText + QStringLiteral(" 已于")))
            << other[0].Text.toStdString();
        EXPECT_EQ(m_fake.Writes.size(), 1u);

        m_fake.ReadResult = c.ReadResult;
        m_fake.ReadUnitCode = { 0x00, 0x00, 0x00 };
        m_fake.ReadCardNo = number;
        const auto again = write(numberText, card);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].Text == Issued, c.Written) << again[0].Text.toStdString();
        EXPECT_EQ(m_fake.Reads, 1);
        std::vector<std::string> after;
        for (const TJournalRow &row : rows(number))
            after.push_back(row.Status.toStdString());
        EXPECT_EQ(after, std::vector<std::string>(c.After.begin(), c.After.end()));
        EXPECT_EQ(m_fake.Writes.size(), c.Written ? 2u : 1u);
    }
}

// A card laid again whose waiting row the journal cannot settle is not
// written: the number's row says nothing yet, and the operator is told why.
TEST_F(JournalWindowTest, ARowThatCannotBeSettledStopsTheCardLaidAgain)
{
    const int32_t number = 0x301;
    const QString numberText = CardNumberText(number);
    const std::array<uint8_t, 4> card { 0xA0, 0x00, 0x03, 0x01 };
    m_fake.WriteResult = -5;
    ASSERT_EQ(write(numberText, card).size(), 1u);
    ASSERT_EQ(rows(number).size(), 1u);
    ASSERT_EQ(rows(number)[0].Status, QStringLiteral("pending"));
    {
        // The journal refuses every change of a row's status from now on.
        TOdbcConnection db;
        db.Open(JournalConnectionString(JournalConfig, AppPath), 5);
        db.Execute(QStringLiteral("CREATE TRIGGER refuse_settling BEFORE UPDATE OF status ON card_journal"
                                  " BEGIN SELECT RAISE(ABORT, 'settling refused'); END"));
    }
    m_fake.WriteResult = 0;
    m_fake.ReadResult = 0;
    m_fake.ReadUnitCode = { 0x00, 0x00, 0x00 };
    m_fake.ReadCardNo = number;
    const auto again = write(numberText, card);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].Text.startsWith(QStringLiteral("发卡记录无法更新，未写卡："))) << again[0].Text.toStdString();
    EXPECT_EQ(m_fake.Writes.size(), 1u) << "the card was written again";
    ASSERT_EQ(rows(number).size(), 1u);
    EXPECT_EQ(rows(number)[0].Status, QStringLiteral("pending"));
}

TEST_F(JournalWindowTest, AServerThatNeverAnswersEndsWithinTheLimitWhileTheWindowRuns)
{
    SilentListener server;
    ASSERT_GT(server.Port(), 0);
    JournalConfig.ConnectionString
        = QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1;Database=cards;Uid=station;")
              .arg(server.Port());
    // 写卡 pressed again while the first waits: no second card.
    EventLoopProbe probe([this] { m_form->btn_write->click(); });
    const auto boxes = write(QStringLiteral("00 01 02"), CardA);
    probe.Stop();
    probe.Print("journal server that never answers");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Caption, QStringLiteral("错误"));
    EXPECT_TRUE(boxes[0].Text.startsWith(QStringLiteral("发卡记录无法写入，未写卡："))) << boxes[0].Text.toStdString();
    EXPECT_TRUE(m_fake.Writes.empty());
    EXPECT_EQ(m_fake.Cards.size(), 1u);
    EXPECT_LE(probe.TotalMs(), JournalCallLimit.count() + 2000);
    EXPECT_GT(probe.Ticks(), 10);
    EXPECT_LT(probe.LongestGapMs(), 1000);
    EXPECT_TRUE(probe.SawBusyCursor());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(JournalWindowTest, DisabledTheWriteIsAsWithoutAJournal)
{
    JournalConfig.Enabled = false;
    for (const auto serial : { CardA, CardB })
        EXPECT_EQ(write(QStringLiteral("00 01 02"), serial).at(0).Text, Issued);
    EXPECT_EQ(m_fake.Writes.size(), 2u);
    EXPECT_EQ(m_form->Edit4->Text(), QStringLiteral("00 01 02"));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("journal.db"))));
}

TEST_F(JournalWindowTest, AutoAdvanceStepsTheCardNumberAfterEachCardIssued)
{
    JournalConfig.AutoAdvance = true;
    write(QStringLiteral("00 01 FF"), CardA);
    EXPECT_EQ(m_form->Edit4->Text(), QStringLiteral("00 02 00"));
    m_fake.WriteResult = 1;
    write(QStringLiteral("00 02 00"), CardB);
    EXPECT_EQ(m_form->Edit4->Text(), QStringLiteral("00 02 00"));
    m_fake.WriteResult = 0;
    write(QStringLiteral("FF FF FF"), CardB);
    EXPECT_EQ(m_form->Edit4->Text(), QStringLiteral("FF FF FF"));
}

TEST_F(JournalWindowTest, LoadingReadsTheSectionFromTheSettingsFileWithoutRegardToCase)
{
    QFile ini(m_dir.filePath(QStringLiteral("KelvoConfig.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[communication]\r\nCommPort=2\r\n[journal]\r\nenabled=0\r\nAutoAdvance=1\r\n");
    ini.close();
    LoadJournalConfig();
    EXPECT_FALSE(JournalConfig.Enabled);
    EXPECT_TRUE(JournalConfig.AutoAdvance);
    EXPECT_TRUE(JournalConfig.ConnectionString.isEmpty());
}

TEST_F(JournalWindowTest, TheSystemMenuShowsTheJournalBelowTheFramesEntries)
{
    ASSERT_EQ(write(QStringLiteral("00 01 02"), CardA)[0].Text, Issued);
    const QList<QAction *> entries = m_form->popSystemMenu->actions();
    ASSERT_TRUE(m_form->N_Journal);
    EXPECT_GT(entries.indexOf(m_form->N_Journal), entries.indexOf(m_form->N_Close));
    EXPECT_EQ(m_form->N_Journal->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
    EXPECT_TRUE(m_form->actions().contains(m_form->N_Journal)); // the shortcut without the menu

    // The entry opens the journal's window on the run's journal.
    int shown = -1;
    QTimer::singleShot(0, m_form, [&shown] {
        auto *journal = qobject_cast<TFrmJournal *>(QApplication::activeModalWidget());
        if (!journal)
            return;
        EXPECT_TRUE(QTest::qWaitFor([journal] { return journal->Model()->Total() >= 0; }, 15000));
        shown = journal->Model()->rowCount();
        journal->accept();
    });
    m_form->N_Journal->trigger();
    EXPECT_EQ(shown, 1);

    // Without the journal the entry says why and opens nothing.
    JournalConfig.Enabled = false;
    emit m_form->popSystemMenu->aboutToShow();
    EXPECT_FALSE(m_form->N_Journal->isEnabled());
    EXPECT_TRUE(m_form->N_Journal->text().contains(QStringLiteral("未启用发卡记录")));
    JournalConfig.Enabled = true;
    emit m_form->popSystemMenu->aboutToShow();
    EXPECT_TRUE(m_form->N_Journal->isEnabled());
}

// Closed with Esc, the journal's window hands the keyboard back to the main
// window and its field; offscreen, as without a window manager, nothing
// else would.
TEST_F(JournalWindowTest, ClosingTheJournalWindowGivesTheFocusBackToTheMainWindow)
{
    m_form->activateWindow();
    m_form->Edit4->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form));
    bool wasActive = false;
    QTimer::singleShot(0, m_form, [&wasActive] {
        auto *journal = qobject_cast<TFrmJournal *>(QApplication::activeModalWidget());
        if (!journal)
            return;
        wasActive = QTest::qWaitForWindowActive(journal);
        QTest::keyClick(journal->Table, Qt::Key_Escape);
    });
    m_form->N_Journal->trigger();
    EXPECT_TRUE(wasActive);
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_form));
    EXPECT_EQ(QApplication::focusWidget(), m_form->Edit4);
}

// The export's file dialog speaks Chinese: every text it shows, buttons,
// labels, the list and the type, has no English word in it.
TEST_F(JournalWindowTest, TheExportDialogIsChinese)
{
    ASSERT_EQ(write(QStringLiteral("00 01 02"), CardA)[0].Text, Issued);
    TFrmJournal window(JournalConnectionString(JournalConfig, AppPath), m_form);
    window.show();
    QStringList shown;
    bool asked = false;
    QTimer::singleShot(0, &window, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked = true;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible())
                shown << label->text();
        for (const QAbstractButton *button : dialog->findChildren<QPushButton *>())
            if (button->isVisible())
                shown << button->text();
        // The folder's path in 保存在 is the only text of its own.
        if (const auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
            shown << types->currentText();
        // The columns of a detailed list: types ("Folder") and dates in the
        // session's language.
        for (const QTreeView *view : dialog->findChildren<QTreeView *>())
            if (view->isVisible() && view->model())
                for (int column = 0; column < view->model()->columnCount(view->rootIndex()); ++column)
                    shown << view->model()->headerData(column, Qt::Horizontal).toString();
        dialog->reject();
    });
    window.ExportButton->click();
    ASSERT_TRUE(asked);
    const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
    for (QString text : shown) {
        text.remove(QStringLiteral("CSV")).remove(QStringLiteral("csv"));
        EXPECT_FALSE(text.contains(english)) << text.toStdString();
    }
}

// The card's box comes as soon as the card is written; its result is
// recorded meanwhile, not before: a journal slow to take it holds up
// neither the box nor the record.
TEST_F(JournalWindowTest, TheCardsBoxComesWhileItsResultIsRecorded)
{
    const QString connection = JournalConnectionString(JournalConfig, AppPath);
    // Another station holds the file's write lock from the card's write
    // until its box is shown.
    AnotherStationsLock other;
    m_fake.DuringWrite = [&] { other.Take(connection); };
    std::vector<std::string> atTheBox;
    std::vector<std::string> boxes;
    SetMessageBoxHook([&](const TMessageBoxCall &call) -> int32_t {
        boxes.push_back(call.Text.toStdString());
        if (call.Text == Issued && other.Held()) {
            atTheBox = summary(rows());
            other.Release();
        }
        return IDOK;
    });
    m_fake.Serial = CardA;
    m_form->Edit4->SetText(QStringLiteral("00 01 02"));
    PressWrite(m_form);
    m_fake.DuringWrite = nullptr;
    EXPECT_EQ(boxes, std::vector<std::string> { Issued.toStdString() });
    EXPECT_EQ(atTheBox, (std::vector<std::string> { "258/DE AD BE EF/pending" }));
    EXPECT_EQ(summary(rows()), (std::vector<std::string> { "258/DE AD BE EF/issued" }));
}

} // namespace
