// Continuous issuing end to end: the main window's entry, its panel, the real
// reader and card libraries and the embedded journal, with the PN532
// emulator's card laid and lifted by the test as an operator would.
#include "ProgramFixture.h"
#include "WaitUntilIdle.h"

#include "issuing/ContinuousPanel.h"
#include "issuing/ContinuousStation.h"
#include "issuing/PortFailure.h"
#include "journal/Journal.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/LinkedDevices.h"
#include "shared/sharevar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

using namespace e2e;

constexpr int WaitMs = 15000;

class ContinuousEndToEndTest : public ProgramFixture
{
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        JournalConfig = {};
        // The run starts on an empty reader; the test lays each card.
        m_reader->RemoveCard();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        JournalConfig = {};
    }

    // Opens the run from the main window's entry and runs script while its
    // panel is up; the panel is closed afterwards if the script left it open.
    void run(const std::function<void(TFrmContinuous &panel)> &script)
    {
        TFrmMain *f = m_form;
        bool ran = false;
        QTimer::singleShot(0, f, [&] {
            auto *panel = qobject_cast<TFrmContinuous *>(QApplication::activeModalWidget());
            ASSERT_TRUE(panel) << "the entry opened no panel";
            ran = true;
            script(*panel);
            if (panel->isVisible()) {
                panel->StopButton->click();
                EXPECT_TRUE(QTest::qWaitFor([panel] { return !panel->isVisible(); }, WaitMs));
            }
        });
        f->N_Continuous->trigger();
        EXPECT_TRUE(ran) << f->N_Continuous->text().toStdString();
    }

    // Lifts the card and waits until the run has looked at the empty reader
    // (its looks are bytes on the line), so that the next card is a new
    // laying even when it is the same card.
    void lift()
    {
        m_reader->RemoveCard();
        const uint64_t heard = m_reader->Bytes().first;
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_reader->Bytes().first > heard + 40; }, WaitMs));
    }

    // Lays a blank card and waits until the panel has counted cards issued.
    void layBlankAndWait(TFrmContinuous &panel, const std::string &name, int issued)
    {
        placeBlankCard(name);
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.Shown().Issued == issued; }, WaitMs)) << name;
    }

    // Waits until the panel tells something about the card on the reader
    // that contains text.
    void waitForMessage(TFrmContinuous &panel, const QString &text)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.MessageLabel->text().contains(text); }, WaitMs))
            << panel.MessageLabel->text().toStdString() << " lacks " << text.toStdString();
    }

    std::vector<TJournalRow> rows(std::optional<int32_t> number = std::nullopt)
    {
        return TCardJournal(JournalConnectionString(JournalConfig, AppPath)).Rows(number);
    }

    // The card on the reader's serial as the panel names it: "DE AD BE EF".
    QString shownSerial()
    {
        const QByteArray hex = QByteArray::fromStdString(m_reader->Send("uid?").substr(4)).toUpper();
        QStringList pairs;
        for (int i = 0; i + 1 < hex.size(); i += 2)
            pairs << QString::fromLatin1(hex.mid(i, 2));
        return pairs.join(u' ');
    }

    // The selects the host has sent the reader so far (InListPassiveTarget).
    int selects() const
    {
        std::istringstream log(m_reader->Log());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find("host>") != std::string::npos && line.find(" D4 4A ") != std::string::npos;
        return count;
    }

    int recordNumber()
    {
        const cardsim::Block record = block(4 * CustomerPin.Sector);
        return record[4] << 16 | record[5] << 8 | record[6];
    }
};

TEST_F(ContinuousEndToEndTest, ARunOfNewCardsEachOnceAndACardLeftOnTheReaderOnce)
{
    TFrmMain *f = showOpen();
    f->Edit3->SetText(QStringLiteral("12 34"));
    f->Edit4->SetText(QStringLiteral("00 01 02"));
    const int beepsBefore = m_reader->Beeps();
    run([&](TFrmContinuous &panel) {
        EXPECT_EQ(panel.NextLabel->text(), QStringLiteral("00 01 02"));
        std::vector<std::string> dumps;
        for (int i = 1; i <= 3; ++i) {
            layBlankAndWait(panel, "card" + std::to_string(i), i);
            dumps.push_back(m_dump);
            EXPECT_EQ(recordNumber(), 0x000101 + i);
        }
        // The last card stays on the reader while the run looks at it again
        // and again: it is written once.
        const uint64_t heard = m_reader->Bytes().first;
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_reader->Bytes().first > heard + 200; }, WaitMs));
        EXPECT_EQ(panel.Shown().Issued, 3);
        EXPECT_EQ(panel.NextLabel->text(), QStringLiteral("00 01 05"));
        EXPECT_EQ(panel.IssuedLabel->text(), QStringLiteral("3 张"));
        EXPECT_TRUE(panel.LastLabel->text().endsWith(QStringLiteral("卡号 00 01 04")));
    });
    const auto written = rows();
    ASSERT_EQ(written.size(), 3u);
    for (const TJournalRow &row : written) {
        EXPECT_EQ(row.Status, QStringLiteral("issued"));
        EXPECT_EQ(row.Card.UnitCode, QStringLiteral("12 34"));
    }
    EXPECT_EQ(written[0].Card.CardNumber, 0x000104);
    EXPECT_EQ(m_reader->Beeps() - beepsBefore, 3);
    // The window's own fields are as they were.
    EXPECT_EQ(f->Edit4->Text(), QStringLiteral("00 01 02"));
}

TEST_F(ContinuousEndToEndTest, ACardIssuedBeforeACardOfAnotherKindAndACardLiftedMidWriteAreToldAndKeepTheirNumbers)
{
    showOpen();
    // Numbers of three bytes: each byte of them is told.
    m_form->Edit4->SetText(QStringLiteral("01 00 10"));
    run([&](TFrmContinuous &panel) {
        layBlankAndWait(panel, "first", 1);
        const std::string first = m_dump;
        const cardsim::MifareClassic1K issued = card();

        // The same card laid again: told, the error beep, nothing written.
        lift();
        int beeps = m_reader->Beeps();
        m_reader->PlaceCard(first);
        waitForMessage(panel, QStringLiteral("已发过卡，未写卡"));
        EXPECT_TRUE(panel.Shown().Error);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_reader->Beeps() > beeps; }, WaitMs));
        EXPECT_EQ(card().Memory(), issued.Memory());

        // A card that is not MIFARE Classic: the reader on a serial line
        // selects it like any other, and its write fails; told, with the
        // error beep, nothing issued.
        m_reader->Expect("other");
        beeps = m_reader->Beeps();
        waitForMessage(panel, shownSerial() + QStringLiteral(" 写卡失败"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_reader->Beeps() > beeps; }, WaitMs));
        EXPECT_EQ(panel.Shown().Issued, 1);

        // A card lifted during the write after it took its record: it may
        // hold the number, which goes to no other card; laid again, it is
        // read, and the journal gives it the number it holds.
        m_reader->Expect("fault lift 1");
        placeBlankCard("lifted");
        const std::string lifted = m_dump;
        const QString liftedSerial = shownSerial();
        waitForMessage(panel, liftedSerial + QStringLiteral("：") + UnknownWriteText(0x10011));
        m_reader->Expect("fault none");
        layBlankAndWait(panel, "after", 2);
        EXPECT_EQ(recordNumber(), 0x10012);
        lift();
        m_reader->PlaceCard(lifted);
        waitForMessage(panel, liftedSerial + QStringLiteral(" 已发过卡，未写卡：已于 "));
        EXPECT_TRUE(panel.MessageLabel->text().endsWith(QStringLiteral("发为卡号 01 00 11")));
    });
    // The newest row of 01 00 11 is the lifted card's (the card of another
    // kind failed on it before).
    const auto number11 = rows(0x10011);
    ASSERT_FALSE(number11.empty());
    EXPECT_EQ(number11.front().Status, QStringLiteral("issued"));
    EXPECT_EQ(rows(0x10012).front().Status, QStringLiteral("issued"));
    for (const TJournalRow &row : rows())
        EXPECT_NE(row.Status, QStringLiteral("pending"));
}

// The station's look selects the card and its issue writes that card with
// no second search; a card lifted between the look and the write fails
// cleanly: named, nothing written, no row left pending.
TEST_F(ContinuousEndToEndTest, TheCardTheLookSelectedIsWrittenWithoutASecondSearchOrFailsWhenLifted)
{
    showOpen();
    ASSERT_NE(RunJournal(), nullptr);
    TIssueRequest request;
    request.Card.UnitCode = { 0x12, 0x34, 0 };
    request.Card.Version = 1;
    request.ReaderHandle = ReaderInfo.ReaderHandle;
    request.Port = ReaderInfo.CommPort;
    request.Sector = JournalSector;
    TReaderStation station(LinkedDevices(), request, RunJournal());

    placeBlankCard("laid");
    const int before = selects();
    const TCardOnReader seen = station.Look();
    ASSERT_EQ(seen.Kind, TCardOnReader::TKind::Card);
    const TStationIssue written = station.Issue(0x21, seen.Serial);
    EXPECT_EQ(written.Result, TStationIssue::TResult::Written) << written.Message.toStdString();
    EXPECT_EQ(selects(), before + 1);
    EXPECT_EQ(recordNumber(), 0x21);

    placeBlankCard("lifted");
    const TCardOnReader lifted = station.Look();
    ASSERT_EQ(lifted.Kind, TCardOnReader::TKind::Card);
    const cardsim::MifareClassic1K blank = card();
    m_reader->RemoveCard();
    const TStationIssue failed = station.Issue(0x22, lifted.Serial);
    EXPECT_EQ(failed.Result, TStationIssue::TResult::WriteFailed);
    EXPECT_EQ(failed.Message, QStringLiteral("没找到IC卡，卡已拿开"));
    EXPECT_EQ(card().Memory(), blank.Memory());
    for (const TJournalRow &row : rows(0x22))
        EXPECT_NE(row.Status, QStringLiteral("issued"));
    for (const TJournalRow &row : rows())
        EXPECT_NE(row.Status, QStringLiteral("pending"));
}

// Faults spread over a long run never add up to the limit: a proper answer
// between them starts the count again. Only faults in a row end the run.
TEST_F(ContinuousEndToEndTest, OnlyReaderFaultsInARowEndTheRun)
{
    showOpen();
    TIssueRequest request;
    request.ReaderHandle = ReaderInfo.ReaderHandle;
    TReaderStation station(LinkedDevices(), request, RunJournal());
    m_reader->RemoveCard();
    // A new station counts from none: one fault short of the limit goes on.
    m_reader->Expect("fault garble");
    for (int i = 1; i < TReaderStation::FaultsInARow; ++i)
        ASSERT_EQ(station.Look().Kind, TCardOnReader::TKind::None) << "first faults, " << i;
    int faults = 0;
    for (int i = 0; i <= 3 * TReaderStation::FaultsInARow; ++i) {
        // Every other look the reader's answers are damaged, the first and
        // the last look's not.
        const bool fault = i % 2 == 1;
        m_reader->Expect(fault ? "fault garble" : "fault none");
        const TCardOnReader seen = station.Look();
        ASSERT_NE(seen.Kind, TCardOnReader::TKind::ReaderFault) << "look " << i;
        faults += fault;
    }
    EXPECT_GE(faults, TReaderStation::FaultsInARow);

    m_reader->Expect("fault garble");
    for (int i = 1; i < TReaderStation::FaultsInARow; ++i)
        ASSERT_EQ(station.Look().Kind, TCardOnReader::TKind::None) << "fault " << i;
    const TCardOnReader last = station.Look();
    EXPECT_EQ(last.Kind, TCardOnReader::TKind::ReaderFault);
    EXPECT_TRUE(last.Message.startsWith(QStringLiteral("读卡器没有正常应答"))) << last.Message.toStdString();
    m_reader->Expect("fault none");
}

// A reader that stops answering ends the run and closes its port, and the
// operator is told to open it again; once the reader is back, the port
// opens and the next run issues cards.
TEST_F(ContinuousEndToEndTest, AReaderThatStopsAnsweringIsClosedAndOpensAgainOnceBack)
{
    TFrmMain *f = showOpen();
    f->Edit4->SetText(QStringLiteral("00 00 30"));
    run([&](TFrmContinuous &panel) {
        layBlankAndWait(panel, "first", 1);
        lift();
        m_reader->Expect("fault garble");
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.Shown().Ended; }, WaitMs));
        EXPECT_TRUE(panel.Shown().EndReason.startsWith(QStringLiteral("读卡器没有正常应答")))
            << panel.Shown().EndReason.toStdString();
    });
    WaitUntilIdle(f);
    EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    EXPECT_FALSE(f->N_Continuous->isEnabled());
    expectOneBox(ReaderLostText(), QStringLiteral("错误"));

    m_reader->Expect("fault none");
    press(f->Button1);
    ASSERT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    f->Edit4->SetText(QStringLiteral("00 00 31"));
    run([&](TFrmContinuous &panel) { layBlankAndWait(panel, "after", 1); });
    EXPECT_EQ(recordNumber(), 0x31);
    EXPECT_TRUE(takeBoxes().empty());
}

TEST_F(ContinuousEndToEndTest, AJournalThatCannotRecordEndsTheRunWithTheReason)
{
    showOpen();
    m_form->Edit4->SetText(QStringLiteral("00 00 01"));
    run([&](TFrmContinuous &panel) {
        layBlankAndWait(panel, "first", 1);
        // Another station holds the journal's file locked: the reservation
        // of the next card waits out its time and fails.
        TOdbcConnection other;
        other.Open(JournalConnectionString(JournalConfig, AppPath), 5);
        other.BeginTransaction();
        other.Execute(QStringLiteral("UPDATE card_journal SET status = status"));
        placeBlankCard("second");
        const cardsim::MifareClassic1K blank = card();
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel.Shown().Ended; }, 3 * WaitMs));
        EXPECT_TRUE(panel.Shown().EndReason.startsWith(QStringLiteral("发卡记录无法写入，未写卡")))
            << panel.Shown().EndReason.toStdString();
        EXPECT_TRUE(panel.MessageLabel->text().startsWith(QStringLiteral("连续发卡已结束：")))
            << panel.MessageLabel->text().toStdString();
        EXPECT_TRUE(panel.isVisible()); // until the operator has read it
        EXPECT_EQ(panel.StopButton->text(), QStringLiteral("关闭"));
        EXPECT_EQ(card().Memory(), blank.Memory());
        other.Rollback();
    });
    // One card issued. The reservation given up at its deadline may still
    // have gone in once the lock went: then it is a row "pending", as the
    // journal leaves a station that ended between reservation and answer.
    const auto written = rows();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(std::count_if(written.begin(), written.end(),
                  [](const TJournalRow &row) { return row.Status == QStringLiteral("issued"); }),
        1);
    EXPECT_LE(written.size(), 2u);
}

TEST_F(ContinuousEndToEndTest, StopEndsTheRunAndNoCardIsWrittenAfterIt)
{
    showOpen();
    m_form->Edit4->SetText(QStringLiteral("00 00 01"));
    run([&](TFrmContinuous &panel) {
        layBlankAndWait(panel, "first", 1);
        EXPECT_FALSE(panel.Shown().Ended);
        panel.StopButton->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.isVisible(); }, WaitMs));
    });
    // The run's thread has ended with the panel: nothing talks to the
    // reader any more.
    const auto heard = m_reader->Bytes();
    placeBlankCard("after");
    m_reader->Expect("ping");
    EXPECT_EQ(m_reader->Bytes(), heard);
    EXPECT_EQ(rows().size(), 1u);
    // The reader answered all along: its port stays open, and nothing is said.
    WaitUntilIdle(m_form);
    EXPECT_EQ(m_form->Button1->Caption(), QStringLiteral("关闭通讯口"));
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().Text.toStdString();
}

TEST_F(ContinuousEndToEndTest, TheEntryNeedsTheJournalAndTheOpenPort)
{
    TFrmMain *f = show();
    emit f->popSystemMenu->aboutToShow();
    EXPECT_FALSE(f->N_Continuous->isEnabled());
    EXPECT_TRUE(f->N_Continuous->text().contains(QStringLiteral("请先打开通讯口")));
    press(f->Button1);
    JournalConfig.Enabled = false;
    emit f->popSystemMenu->aboutToShow();
    EXPECT_FALSE(f->N_Continuous->isEnabled());
    EXPECT_TRUE(f->N_Continuous->text().contains(QStringLiteral("未启用发卡记录")));
    f->N_Continuous->trigger();
    EXPECT_FALSE(QApplication::activeModalWidget());
    JournalConfig.Enabled = true;
    emit f->popSystemMenu->aboutToShow();
    EXPECT_TRUE(f->N_Continuous->isEnabled());
    EXPECT_EQ(f->N_Continuous->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
}

} // namespace
