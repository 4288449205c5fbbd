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
#include "shared/sharevar.h"

#include <cstdio>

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

class FaultTable : public ProgramFixture, public ::testing::WithParamInterface<FaultCase>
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
    void report(const char *mode, const std::vector<std::string> &cards)
    {
        int holding = 0;
        for (const std::string &dump : cards)
            holding += holdsNumber(dump);
        int unresolved = 0;
        for (const TJournalRow &row : rows())
            unresolved += row.Status == QStringLiteral("pending");
        const int duplicates = std::max(0, holding - 1);
        std::printf("[ figure ] fault table  %-10s %-22s cards %zu  duplicates %d  unresolved %d\n", mode,
            GetParam().Name, cards.size(), duplicates, unresolved);
        EXPECT_EQ(duplicates, 0);
        EXPECT_EQ(unresolved, 0);
    }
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
    report("window", { first, second });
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
    TReaderStation station(request, RunJournal());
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
    report("continuous", { first, second });
}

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
