// Every fault of the reader line during a card's write, in the window and
// in continuous issuing, on the embedded journal: the card is written or
// not, then another card is offered the same number, then the first card
// is laid again. No two cards may end up holding one number (the operator
// here answers every question no), and no row may be left awaiting a check
// once its card was laid again. Prints one line of the fault table a case.
#include "EventLoopProbe.h"
#include "ProgramFixture.h"

#include "issuing/ContinuousStation.h"
#include "journal/Journal.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/LinkedDevices.h"
#include "shared/sharevar.h"

#include "tools/childproc/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <thread>

#include <sys/wait.h>

namespace {

using namespace e2e;

struct FaultCase
{
    const char *Name;
    const char *Command;
    bool Lifts; // the fault takes the card off the reader
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.Name;
}

constexpr int32_t Number = 0x000321;

// The cards and the journal of a program directory.
class JournalCards : public ProgramFixture
{
protected:
    // Whether the card of this dump holds the window's fields under Number.
    bool holdsNumber(const std::string &dump)
    {
        const std::optional<cardsim::MifareClassic1K> c = m_reader->Card(dump);
        if (!c)
            return false;
        cardsim::Block record {};
        std::copy_n(c->Memory().data() + 16 * 4 * CustomerPin.Sector, 16, record.begin());
        return record
            == ExpectedRecord({ 0x00, 0x00 }, Number, 0x01, 0xFF, 0xAA, { 0xFF, 0xFF, 0xFF, 0xFF }, c->GetUid());
    }

    std::vector<TJournalRow> rows() { return TCardJournal(JournalConnectionString(JournalConfig, AppPath)).Rows(); }

    // Duplicates and rows left awaiting a check, printed as the table's line.
    void report(const char *mode, const char *name, const std::vector<std::string> &cards)
    {
        int holding = 0;
        for (const std::string &dump : cards)
            holding += holdsNumber(dump);
        int unresolved = 0;
        for (const TJournalRow &row : rows())
            unresolved += row.Status == QStringLiteral("pending");
        const int duplicates = std::max(0, holding - 1);
        std::printf("[ figure ] fault table  %-10s %-22s cards %zu  duplicates %d  unresolved %d\n", mode, name,
            cards.size(), duplicates, unresolved);
        EXPECT_EQ(duplicates, 0);
        EXPECT_EQ(unresolved, 0);
    }
};

class FaultTable : public JournalCards, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FaultTable, InTheWindow)
{
    const FaultCase &c = GetParam();
    TFrmMain *f = showOpen();
    f->Edit4->SetText(CardNumberText(Number));
    placeBlankCard("first");
    const std::string first = m_dump;
    m_reader->Expect(c.Command);
    // How long the window's event loop stood still while the card was under
    // way (a 10 ms probe timer: its own step is in each gap).
    EventLoopProbe during;
    press(f->btn_write);
    during.Stop();
    during.Print((std::string("stall during the faulty write, ") + c.Name).c_str());
    m_reader->Expect("fault none");

    // Another card offered the same number.
    placeBlankCard("second");
    const std::string second = m_dump;
    press(f->btn_write);

    // The first card laid again: read, settled, written.
    m_reader->PlaceCard(first);
    EventLoopProbe again;
    press(f->btn_write);
    again.Stop();
    again.Print((std::string("stall during the check and write, ") + c.Name).c_str());
    takeBoxes();
    report("window", c.Name, { first, second });
}

TEST_P(FaultTable, InContinuousIssuing)
{
    const FaultCase &c = GetParam();
    showOpen();
    TIssueRequest request;
    request.ReaderHandle = ReaderInfo.ReaderHandle;
    request.Port = ReaderInfo.CommPort;
    request.Sector = JournalSector;
    request.Card.Version = 0x01;
    request.Card.SubCode = 0xFF;
    request.Card.FuncAttr = 0xAA;
    request.Card.PersonId = { 0xFF, 0xFF, 0xFF, 0xFF };
    TReaderStation station(LinkedDevices(), request, RunJournal());
    // Issues the card on the reader with the number, as the run does.
    auto issue = [&station](int32_t number) {
        const TCardOnReader seen = station.Look();
        if (seen.Kind != TCardOnReader::TKind::Card)
            return;
        station.Issue(number, seen.Serial);
    };

    placeBlankCard("first");
    const std::string first = m_dump;
    m_reader->Expect(c.Command);
    issue(Number);
    m_reader->Expect("fault none");
    placeBlankCard("second");
    const std::string second = m_dump;
    issue(Number);
    m_reader->PlaceCard(first);
    issue(Number + 1);
    report("continuous", c.Name, { first, second });
}

// The writing program killed (SIGKILL) at each phase of a card: before its
// reservation, once its row is in, once the first block write went to the
// reader, once the card holds the whole record. Then the same card is laid
// again in the window, and another card is offered the number.
struct KillCase
{
    const char *Name;
    int Writes; // block writes the reader has seen before the kill (-1: none awaited)
    bool AwaitRow; // kill once the reservation's row is in
};

void PrintTo(const KillCase &c, std::ostream *out)
{
    *out << c.Name;
}

class KilledAtPhase : public JournalCards, public ::testing::WithParamInterface<KillCase>
{
protected:
    // The block writes the host has sent the reader so far.
    int writesSeen() const
    {
        std::istringstream log(m_reader->Log());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find("host>") != std::string::npos && line.find(" D4 40 01 A0 ") != std::string::npos;
        return count;
    }

    // Until the condition holds, or 10 s passed (false then).
    static bool waitFor(const std::function<bool()> &condition)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
};

TEST_P(KilledAtPhase, TheCardLaidAgainSettlesItsRowAndNoNumberIsGivenTwice)
{
    const KillCase &c = GetParam();
    // The killed program's writes would otherwise end this one.
    std::signal(SIGPIPE, SIG_IGN);
    TFrmMain *f = show();
    f->Edit4->SetText(CardNumberText(Number));
    placeBlankCard("first");
    const std::string first = m_dump;
    const QString journal = JournalConnectionString(JournalConfig, AppPath);
    TCardJournal(journal).Rows(); // the file and its table, before the program starts
    {
        const rfic::SectorPin &pin = CustomerPin;
        std::string digits;
        for (uint8_t d : pin.Digits)
            digits += "0123456789ABCDEF"[d & 0xF];
        char byte1[3], byte2[3];
        std::snprintf(byte1, sizeof byte1, "%02X", pin.Byte1);
        std::snprintf(byte2, sizeof byte2, "%02X", pin.Byte2);
        childproc::ChildProcess issuer("the card issuer",
            { childproc::ProgramDir() + "/card_issuer", journal.toStdString(), std::to_string(ReaderPort),
                std::to_string(Number), std::to_string(pin.Sector), byte1, byte2, digits },
            std::chrono::seconds(2));
        ASSERT_EQ(issuer.ReadLine(std::chrono::seconds(10)), std::optional<std::string>("ready"));
        if (c.Writes >= 0 || c.AwaitRow) {
            issuer.WriteLine("go");
            if (c.AwaitRow) {
                EXPECT_TRUE(waitFor([&] { return !TCardJournal(journal).Rows().empty(); }));
            }
            if (c.Writes > 0) {
                EXPECT_TRUE(waitFor([&] { return writesSeen() >= c.Writes; }));
            }
        }
        ::kill(issuer.Pid(), SIGKILL);
        ::waitpid(issuer.Pid(), nullptr, 0);
    }
    int rowsLeft = 0;
    for (const TJournalRow &row : rows())
        rowsLeft += row.Status == QStringLiteral("pending");
    std::printf("[ figure ] killed %-22s rows pending after the kill %d\n", c.Name, rowsLeft);

    // The same card laid again, in the window; then another card offered
    // the number.
    m_reader->PlaceCard(first);
    press(f->Button1);
    ASSERT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    press(f->btn_write);
    placeBlankCard("second");
    const std::string second = m_dump;
    press(f->btn_write);
    takeBoxes();
    report("killed", c.Name, { first, second });
    // The number is the first card's: read and settled, or written anew.
    EXPECT_TRUE(holdsNumber(first));
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledAtPhase,
    ::testing::Values(KillCase { "before_reservation", -1, false }, KillCase { "after_reservation", 0, true },
        KillCase { "after_first_block", 1, true }, KillCase { "after_last_block", 2, true }),
    [](const ::testing::TestParamInfo<KillCase> &info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable,
    ::testing::Values(FaultCase { "lift_record_before", "fault lift 0 before", true },
        FaultCase { "lift_record_after", "fault lift 0 after", true },
        FaultCase { "lift_trailer_before", "fault lift 1 before", true },
        FaultCase { "lift_trailer_after", "fault lift 1 after", true },
        FaultCase { "unreadable", "fault unreadable", false }, FaultCase { "nack", "fault nack", false },
        FaultCase { "slow", "fault slow 400", false }, FaultCase { "close", "fault close", false },
        FaultCase { "garble", "fault garble", false }),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.Name); });

} // namespace
