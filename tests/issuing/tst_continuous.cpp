// The continuous run's loop on a stand-in station: what it writes, when, and
// what it tells, for the cards an operator lays and lifts; and its panel.
#include "issuing/ContinuousIssue.h"
#include "issuing/ContinuousPanel.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using TKind = TCardOnReader::TKind;
using TResult = TStationIssue::TResult;

// The serials differ from one another, so a change of card shows in the serial alone. CardC's
// bytes below 0x10 also check that the messages keep the leading zero: 0x0A reads "0A".
constexpr std::array<uint8_t, 4> CardA { 0xDE, 0xAD, 0xBE, 0xEF };
constexpr std::array<uint8_t, 4> CardB { 0x01, 0x02, 0x03, 0x04 };
constexpr std::array<uint8_t, 4> CardC { 0x0A, 0x0B, 0x0C, 0x0D };

// A reader whose card the test lays and lifts, and an issue whose answer
// the test decides. Every look is one step of a script: the test waits
// until the loop has looked at what it laid.
class FakeStation : public TContinuousStation
{
public:
    // Runs on the loop's thread. The look is counted before its card is handed over, so at the
    // moment a waiting test wakes, the loop has not yet acted on this look.
    TCardOnReader Look() override
    {
        std::lock_guard lock(m_mutex);
        ++m_looks;
        m_changed.notify_all();
        return m_onReader;
    }
    // Each attempt is recorded before its answer is chosen, so refused attempts show in Issues()
    // too. Scripted answers are used up one per call; with none left, the card counts as Written.
    TStationIssue Issue(int32_t cardNumber, const std::array<uint8_t, 4> &serial) override
    {
        std::lock_guard lock(m_mutex);
        m_issues.push_back({ cardNumber, serial });
        TStationIssue answer;
        answer.Result = TResult::Written;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        m_changed.notify_all();
        return answer;
    }
    // Nothing waits for a beep. Tests read the beeps after Lay() or after the run's end was told,
    // so the loop must beep before its next look and before it tells the end.
    void Beep(bool ok) override
    {
        std::lock_guard lock(m_mutex);
        m_beeps.push_back(ok);
    }

    // Lays what the reader shows, for a run that ends on it.
    void Put(TCardOnReader onReader)
    {
        // Does not wait for looks: a run that ends on this card need not look a second time, and
        // Lay() would then fail after its ten seconds.
        std::lock_guard lock(m_mutex);
        m_onReader = std::move(onReader);
    }
    // Lays what the reader shows and waits until the loop looked at it twice
    // (so that it handled it).
    void Lay(TCardOnReader onReader)
    {
        std::unique_lock lock(m_mutex);
        m_onReader = std::move(onReader);
        // Taken under the same lock as the laying, so both awaited looks see the new card. With
        // m_looks at 7, look 8 returns the card, and look 9 shows that the loop is done with look
        // 8.
        const int seen = m_looks;
        // The wait releases the mutex, which lets the loop into Look(). A timeout fails the test
        // but returns from Lay() only, so the test body goes on.
        ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_looks >= seen + 2; }));
    }
    void LayCard(const std::array<uint8_t, 4> &serial) { Lay({ TKind::Card, serial, {} }); }
    // A default TCardOnReader is the empty reader, which is also what a new station shows. Because
    // Lay() waits, the loop has noticed the empty reader before the next card is laid.
    void Lift() { Lay({}); }
    // Queue the answer before laying the card it is meant for; otherwise the loop may already have
    // taken the default Written.
    void Answer(TStationIssue answer)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back(std::move(answer));
    }

    // Returns a copy made under the lock, as the loop may append to the list while the test reads
    // it.
    std::vector<std::pair<int32_t, std::array<uint8_t, 4>>> Issues()
    {
        std::lock_guard lock(m_mutex);
        return m_issues;
    }
    std::vector<bool> Beeps()
    {
        std::lock_guard lock(m_mutex);
        return m_beeps;
    }

private:
    // Guards all the members below, which the test's thread and the loop's thread share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    TCardOnReader m_onReader;
    int m_looks = 0;
    std::deque<TStationIssue> m_answers;
    std::vector<std::pair<int32_t, std::array<uint8_t, 4>>> m_issues;
    std::vector<bool> m_beeps;
};

// The states the run told, in order.
class Told
{
public:
    // The listener keeps a pointer to this object, so Told has to outlive the run. The tests
    // declare it before the run, which destroys it after the run.
    TContinuousIssue::TListener Listener()
    {
        return [this](const TContinuousState &state) {
            std::lock_guard lock(m_mutex);
            m_states.push_back(state);
            m_changed.notify_all();
        };
    }
    // Needs at least one told state, since back() on an empty vector is undefined. Tests call it
    // after a handled card or after WaitEnded().
    TContinuousState Last()
    {
        std::lock_guard lock(m_mutex);
        return m_states.back();
    }
    std::vector<TContinuousState> All()
    {
        std::lock_guard lock(m_mutex);
        return m_states;
    }
    // Looks at the last state only, so the ended state must be the final one told. An end told
    // before the call is noticed at once; the result is false if none comes within ten seconds.
    bool WaitEnded()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(
            lock, std::chrono::seconds(10), [&] { return !m_states.empty() && m_states.back().Ended; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TContinuousState> m_states;
};

TEST(ContinuousIssue, EachNewCardOnceWithTheNextNumberAndACardLeftOnTheReaderOnce)
{
    auto station = std::make_shared<FakeStation>();
    Told told;
    TContinuousIssue run(station, 0x000102, told.Listener());
    station->LayCard(CardA);
    station->Lay({ TKind::Card, CardA, {} }); // left on the reader: more looks, no second write
    station->Lift();
    station->LayCard(CardB);
    // No empty look comes between CardB and CardC, so the changed serial alone has to make this a
    // new card.
    station->LayCard(CardC); // one card taken away and the next laid between two looks
    const auto issues = station->Issues();
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0], std::make_pair(0x000102, CardA));
    EXPECT_EQ(issues[1], std::make_pair(0x000103, CardB));
    EXPECT_EQ(issues[2], std::make_pair(0x000104, CardC));
    EXPECT_EQ(station->Beeps(), (std::vector<bool> { true, true, true }));
    const TContinuousState state = told.Last();
    EXPECT_EQ(state.Issued, 3);
    // NextNumber is one past the last number written: three cards from 0x000102 use 0x102 to 0x104
    // and leave 0x105.
    EXPECT_EQ(state.NextNumber, 0x000105);
    EXPECT_EQ(state.LastNumber, 0x000104);
    EXPECT_EQ(state.LastSerial, QStringLiteral("0A 0B 0C 0D"));
    EXPECT_EQ(state.Message, QStringLiteral("卡 0A 0B 0C 0D 已写入卡号 00 01 04"));
    EXPECT_FALSE(state.Error);

    run.Stop();
    ASSERT_TRUE(told.WaitEnded());
    // An empty reason marks an end that was asked for by Stop(), as opposed to a run that ended by
    // itself.
    EXPECT_TRUE(told.Last().EndReason.isEmpty());
}

TEST(ContinuousIssue, ACardNotIssuedIsNamedWithTheErrorBeepAndKeepsTheNumber)
{
    struct Case
    {
        TStationIssue answer;
        const char *message;
        int32_t next; // the number after
    };
    // In both cases nothing was issued under the number, so 0x10 stays the next number and is
    // offered again.
    for (const Case &c : {
             Case { { TResult::AlreadyIssued, QStringLiteral("卡号00 00 07") },
                 "卡 DE AD BE EF 已发过卡，未写卡：卡号00 00 07", 0x10 },
             Case { { TResult::WriteFailed, QStringLiteral("卡已拿开") }, "卡 DE AD BE EF 写卡失败：卡已拿开", 0x10 },
         }) {
        auto station = std::make_shared<FakeStation>();
        Told told;
        TContinuousIssue run(station, 0x10, told.Listener());
        // Only this one answer is scripted, so the second laying below falls back to Written and
        // brings Issued to 1.
        station->Answer(c.answer);
        station->LayCard(CardA);
        EXPECT_EQ(told.Last().Message, QString::fromUtf8(c.message));
        EXPECT_TRUE(told.Last().Error);
        EXPECT_EQ(told.Last().Issued, 0);
        EXPECT_EQ(told.Last().NextNumber, c.next);
        EXPECT_EQ(station->Beeps(), std::vector<bool> { false });
        // Left on the reader it is not tried again; laid again, it is.
        station->Lay({ TKind::Card, CardA, {} });
        EXPECT_EQ(station->Issues().size(), 1u);
        station->Lift();
        station->LayCard(CardA);
        // An assertion rather than an expectation, because the next line reads the second element.
        ASSERT_EQ(station->Issues().size(), 2u);
        EXPECT_EQ(station->Issues()[1].first, c.next);
        EXPECT_EQ(told.Last().Issued, 1);
    }
}

TEST(ContinuousIssue, ANumberAnotherCardHoldsIsPassedOver)
{
    auto station = std::make_shared<FakeStation>();
    Told told;
    TContinuousIssue run(station, 0x10, told.Listener());
    // Two refusals use up 0x10 and 0x11, and the third attempt gets the default Written with 0x12.
    // All three have to happen while the loop handles one look, since LayCard() waits for two
    // looks only.
    station->Answer({ TResult::NumberTaken, QStringLiteral("已发给卡01 02 03 04") });
    station->Answer({ TResult::NumberTaken, QStringLiteral("已发给卡01 02 03 05") });
    station->LayCard(CardA);
    const auto issues = station->Issues();
    ASSERT_EQ(issues.size(), 3u);
    EXPECT_EQ(issues[0].first, 0x10);
    EXPECT_EQ(issues[2], std::make_pair(0x12, CardA));
    EXPECT_EQ(told.Last().Issued, 1);
    EXPECT_EQ(told.Last().NextNumber, 0x13);
    EXPECT_FALSE(told.Last().Error);
    // One beep for the whole card: passing over a number makes no sound of its own.
    EXPECT_EQ(station->Beeps(), std::vector<bool> { true });
    // The skip message is overwritten by the later success message, so it is searched for among
    // all the states told instead of in the last one.
    bool toldSkip = false;
    for (const TContinuousState &state : told.All())
        toldSkip |= state.Message == QStringLiteral("卡号 00 00 10 已被占用（已发给卡01 02 03 04），改用下一个卡号");
    EXPECT_TRUE(toldSkip);
}

TEST(ContinuousIssue, ACardOfAnotherKindIsToldOnceAndNeverWritten)
{
    auto station = std::make_shared<FakeStation>();
    Told told;
    TContinuousIssue run(station, 1, told.Listener());
    station->Lay({ TKind::NotClassic, {}, {} });
    // The second laying gives the loop two more looks at the same kind of card; the single error
    // beep below shows that they were not reported again.
    station->Lay({ TKind::NotClassic, {}, {} });
    EXPECT_TRUE(station->Issues().empty());
    EXPECT_EQ(station->Beeps(), std::vector<bool> { false });
    EXPECT_TRUE(told.Last().Message.contains(QStringLiteral("不是 MIFARE Classic 卡")));
    // Laid without lifting the other card first: the refused card must not keep the loop from
    // taking the next one.
    station->LayCard(CardB);
    EXPECT_EQ(station->Issues().size(), 1u);
}

TEST(ContinuousIssue, AJournalThatCannotRecordOrAReaderFaultEndsTheRunWithTheReason)
{
    {
        auto station = std::make_shared<FakeStation>();
        Told told;
        TContinuousIssue run(station, 1, told.Listener());
        station->LayCard(CardA);
        // Queued after CardA was handled, so CardA got the default Written and this answer goes to
        // CardB. Issued therefore stays at 1 and the beeps are true, then false.
        station->Answer({ TResult::JournalLost, QStringLiteral("发卡记录无法写入，未写卡：server closed") });
        station->Lift();
        station->Put({ TKind::Card, CardB, {} });
        ASSERT_TRUE(told.WaitEnded());
        EXPECT_EQ(told.Last().EndReason, QStringLiteral("发卡记录无法写入，未写卡：server closed"));
        EXPECT_EQ(told.Last().Issued, 1);
        EXPECT_EQ(station->Beeps(), (std::vector<bool> { true, false }));
        // The end is told once.
        const auto all = told.All();
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const TContinuousState &s) { return s.Ended; }), 1);
    }
    auto station = std::make_shared<FakeStation>();
    Told told;
    TContinuousIssue run(station, 1, told.Listener());
    // A reader fault carries its text in the third member, and the run passes it on unchanged as
    // the end reason. No card is needed for the run to end.
    station->Put({ TKind::ReaderFault, {}, QStringLiteral("读卡器没有应答") });
    ASSERT_TRUE(told.WaitEnded());
    EXPECT_EQ(told.Last().EndReason, QStringLiteral("读卡器没有应答"));
}

TEST(ContinuousIssue, TheLastNumberEndsTheRunAfterItsCard)
{
    auto station = std::make_shared<FakeStation>();
    Told told;
    // 0xFFFFFF is the largest number that fits the three bytes of a card number. It is still
    // written, and only then does the run end, because there is no number to follow it.
    TContinuousIssue run(station, 0xFFFFFF, told.Listener());
    station->Put({ TKind::Card, CardA, {} });
    ASSERT_TRUE(told.WaitEnded());
    EXPECT_EQ(told.Last().Issued, 1);
    EXPECT_EQ(told.Last().EndReason, QStringLiteral("卡号已到 FF FF FF，没有下一个卡号"));
}

TEST(ContinuousIssue, ACardWrittenButNotRecordedCountsAndEndsTheRun)
{
    auto station = std::make_shared<FakeStation>();
    Told told;
    TContinuousIssue run(station, 5, told.Listener());
    // The card does hold the number, so it counts in Issued and LastNumber. The beep is still the
    // error one and the run ends, because the record was not brought up to date.
    station->Answer({ TResult::WrittenUnrecorded, QStringLiteral("发卡记录未能更新，该记录仍为待定（pending）：x") });
    station->Put({ TKind::Card, CardA, {} });
    ASSERT_TRUE(told.WaitEnded());
    EXPECT_EQ(told.Last().Issued, 1);
    EXPECT_EQ(told.Last().LastNumber, 5);
    EXPECT_TRUE(told.Last().EndReason.startsWith(QStringLiteral("发卡记录未能更新")));
    EXPECT_EQ(station->Beeps(), std::vector<bool> { false });
}

// The panel is not shown: it is driven and read through its controls.
TEST(ContinuousPanel, ShowsTheRunAndStopOrEscEndsIt)
{
    for (const bool escape : { false, true }) {
        auto station = std::make_shared<FakeStation>();
        TFrmContinuous panel(station, 0x000102, nullptr);
        QSignalSpy finished(&panel, &QDialog::finished);
        // Read before any card is laid: the panel has to show the starting number and the empty
        // figures as soon as it is constructed.
        EXPECT_EQ(panel.NextLabel->text(), QStringLiteral("00 01 02"));
        EXPECT_EQ(panel.IssuedLabel->text(), QStringLiteral("0 张"));
        EXPECT_EQ(panel.LastLabel->text(), QStringLiteral("无"));
        station->LayCard(CardA);
        // LayCard() blocks this thread without running its event loop, so the labels are given
        // time to follow here. The other labels are then compared without waiting, which needs the
        // panel to update them together with this one.
        QTRY_COMPARE_WITH_TIMEOUT(panel.IssuedLabel->text(), QStringLiteral("1 张"), 10000);
        EXPECT_EQ(panel.NextLabel->text(), QStringLiteral("00 01 03"));
        EXPECT_EQ(panel.LastLabel->text(), QStringLiteral("卡 DE AD BE EF，卡号 00 01 02"));
        EXPECT_EQ(panel.MessageLabel->text(), QStringLiteral("卡 DE AD BE EF 已写入卡号 00 01 02"));
        if (escape)
            QTest::keyClick(&panel, Qt::Key_Escape);
        else
            panel.StopButton->click();
        // Stopping is not immediate: the button is disabled at once, while finished() comes later,
        // when the run has really ended.
        EXPECT_FALSE(panel.StopButton->isEnabled()) << "a second stop while the run stops";
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        EXPECT_TRUE(panel.Shown().Ended);
        EXPECT_TRUE(panel.Shown().EndReason.isEmpty());
    }
}

// Each figure stands on its caption's line, right of it, in the order
// 下一个卡号, 本次已发卡, 最后一张; the notice and the message below them,
// and the button below all, at the right.
TEST(ContinuousPanel, EachFigureStandsBesideItsCaptionAndStopBelowAtTheRight)
{
    auto station = std::make_shared<FakeStation>();
    // Starting at 0xFFFFFF makes the notice visible, so its place in the layout can be checked as
    // well.
    TFrmContinuous panel(station, 0xFFFFFF, nullptr);
    // The panel is never shown, so its layout has to be carried out by hand before the geometries
    // below mean anything.
    panel.adjustSize();
    panel.layout()->activate();
    const auto caption = [&](const char *text) -> QWidget * {
        for (QLabel *label : panel.findChildren<QLabel *>())
            if (label->text() == QString::fromUtf8(text))
                return label;
        // A missing caption is recorded as a failure, and the panel is returned in its place so
        // that the geometry checks have no null pointer to follow.
        ADD_FAILURE() << "no caption " << text;
        return &panel;
    };
    const QWidget *rows[][2] = {
        { caption("下一个卡号："), panel.NextLabel },
        { caption("本次已发卡："), panel.IssuedLabel },
        { caption("最后一张："), panel.LastLabel },
    };
    // Starts at -1 so that a first row whose top is at 0 still counts as below it. Afterwards it
    // holds the bottom of the previous caption, which keeps the rows in order without overlap.
    int above = -1;
    for (const auto &row : rows) {
        const QRect name = row[0]->geometry(), value = row[1]->geometry();
        EXPECT_EQ(name.center().y(), value.center().y()) << row[1]->objectName().toStdString();
        EXPECT_LT(name.right(), value.left()) << row[1]->objectName().toStdString();
        EXPECT_GT(name.top(), above) << row[1]->objectName().toStdString();
        above = name.bottom();
    }
    EXPECT_GT(panel.NoticeLabel->geometry().top(), above);
    EXPECT_GT(panel.MessageLabel->geometry().top(), panel.NoticeLabel->geometry().bottom());
    EXPECT_GT(panel.StopButton->geometry().top(), panel.MessageLabel->geometry().bottom());
    EXPECT_EQ(panel.StopButton->geometry().right(), panel.layout()->contentsRect().right());
}

TEST(ContinuousPanel, ARunEndedForAReasonStaysUntilTheOperatorHasReadIt)
{
    auto station = std::make_shared<FakeStation>();
    TFrmContinuous panel(station, 1, nullptr);
    QSignalSpy finished(&panel, &QDialog::finished);
    station->Answer({ TResult::JournalLost, QStringLiteral("发卡记录无法写入，未写卡：gone") });
    station->Put({ TKind::Card, CardA, {} });
    // The changed button text is the sign that the panel has taken in the end of the run. Unlike
    // after a stop by the operator, the dialog must still be open then.
    QTRY_COMPARE_WITH_TIMEOUT(panel.StopButton->text(), QStringLiteral("关闭"), 10000);
    EXPECT_EQ(panel.MessageLabel->text(), QStringLiteral("连续发卡已结束：发卡记录无法写入，未写卡：gone"));
    EXPECT_TRUE(finished.isEmpty());
    panel.StopButton->click();
    // Compared without waiting: with the run already over, the click has to close the panel
    // directly.
    EXPECT_EQ(finished.size(), 1);
}

// A reason of several lines is shown whole: the label is as high as its
// text at its width, and the panel holds it above 关闭.
TEST(ContinuousPanel, AReasonOfManyLinesIsShownWhole)
{
    auto station = std::make_shared<FakeStation>();
    TFrmContinuous panel(station, 1, nullptr);
    panel.show();
    // The repeated sentence has no line breaks and must be wrapped by the label, while the last
    // two lines come from explicit breaks, so both ways of growing in height are covered.
    const QString reason = QStringLiteral("发卡记录无法写入，未写卡：")
        + QStringLiteral("磁盘已满，无法写入发卡记录文件。").repeated(6) + QStringLiteral("\n第二行\n第三行");
    station->Answer({ TResult::JournalLost, reason });
    station->Put({ TKind::Card, CardA, {} });
    QTRY_COMPARE_WITH_TIMEOUT(panel.StopButton->text(), QStringLiteral("关闭"), 10000);
    QLabel *label = panel.MessageLabel;
    EXPECT_EQ(label->text(), QStringLiteral("连续发卡已结束：") + reason);
    const int needed = label->heightForWidth(label->width());
    // Makes sure the text really takes more than five lines at this width; with a shorter one the
    // height check below would prove little.
    EXPECT_GT(needed, 5 * label->fontMetrics().height());
    EXPECT_GE(label->height(), needed);
    EXPECT_TRUE(panel.rect().contains(label->geometry()));
    EXPECT_LE(label->geometry().bottom(), panel.StopButton->geometry().top());
    panel.StopButton->click();
}

// Started at FF FF FF the run can write one card only, and says so before it.
TEST(ContinuousPanel, ARunAtTheLastNumberSaysItWritesOneCardOnly)
{
    // From 0xFFFFFE two numbers are left, so the notice has to stay hidden; from 0xFFFFFF only one
    // is.
    for (const int32_t first : { 0xFFFFFF, 0xFFFFFE }) {
        auto station = std::make_shared<FakeStation>();
        TFrmContinuous panel(station, first, nullptr);
        // isVisible() would be false for both, as the panel itself is not shown. isVisibleTo()
        // tells whether the label would appear along with the panel.
        EXPECT_EQ(panel.NoticeLabel->isVisibleTo(&panel), first == 0xFFFFFF);
        if (first == 0xFFFFFF) {
            EXPECT_EQ(panel.NoticeLabel->text(), QStringLiteral("卡号 FF FF FF 是最后一个卡号，本次只能发一张卡。"));
        }
        panel.StopButton->click();
    }
}

// Closed with Esc, the panel hands the keyboard back to the window that
// opened it; offscreen, as without a window manager, nothing else would.
TEST(ContinuousPanel, ClosingGivesTheFocusBackToItsOwner)
{
    QWidget owner;
    auto *field = new QLineEdit(&owner);
    owner.show();
    owner.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    auto station = std::make_shared<FakeStation>();
    // The panel is a child of owner but is declared after it, so it is destroyed first and owner
    // never tries to delete an object on the stack.
    TFrmContinuous panel(station, 1, &owner);
    panel.show();
    // Waits until the panel is active, so that the focus has really left the owner and its return
    // can be observed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QSignalSpy finished(&panel, &QDialog::finished);
    QTest::keyClick(&panel, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&owner));
    // The owner being active is not enough: the same field that had the focus before the panel
    // opened must have it again.
    EXPECT_EQ(QApplication::focusWidget(), field);
}

} // namespace
