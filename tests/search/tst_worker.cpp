// The search worker against the stand-in reader library: the ports it
// probes, what it leaves behind at each end, the stop, and that a start
// while a worker runs starts none.
#include "FakeReader.h"
#include "SearchState.h"

#include "platform/thread/Thread.h"
#include "search/SearchWorker.h"
#include "shared/sharevar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using ::testing::ElementsAre;

namespace {

class WorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ResetSearchState());
        Reader.Reset();
        ReaderInfo.Baud = 9600;
        BeepOk = 20;
        StatusBuffer = std::make_shared<TStatusBlock>();
    }

    void TearDown() override
    {
        // Never leave a worker running into the next test.
        StopSearch.store(true);
        Reader.Release();
        EXPECT_TRUE(ResetSearchState());
    }

    static bool WorkerEnded() { return threads::WaitForThread(SearchThreadHandle, 5000); }

    static uint32_t ExitCode()
    {
        uint32_t code = 12345;
        threads::GetExitCodeThread(SearchThreadHandle, &code);
        return code;
    }
};

TEST_F(WorkerTest, FirstStartAfterProgramStartStartsAWorker)
{
    // The fixture left the state as at program start: this is the first start.
    ASSERT_EQ(SearchThreadHandle, 0);
    ASSERT_EQ(SearchThreadCode, 0u);
    StartSearchThread();
    EXPECT_NE(SearchThreadHandle, 0);
    // The new thread's identifier, never mistaken for a running worker.
    EXPECT_NE(SearchThreadCode, 0u);
    EXPECT_NE(SearchThreadCode, threads::STILL_ACTIVE);
    EXPECT_TRUE(Reader.WaitForInits(1));
}

TEST_F(WorkerTest, NoReaderCyclesThePortsUntilStopped)
{
    Reader.SetPort(3, PortKind::Silent);
    StartSearchThread();
    ASSERT_TRUE(Reader.WaitForInits(3 * SearchPortCount));
    EXPECT_FALSE(ReaderFound.load());
    EXPECT_EQ(ExitCode(), threads::STILL_ACTIVE);
    StopSearch.store(true);
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_FALSE(ReaderFound.load());

    const std::vector<int32_t> inits = Reader.Inits();
    for (size_t i = 0; i < inits.size(); ++i)
        ASSERT_EQ(inits[i], static_cast<int32_t>(i % SearchPortCount)) << "probe " << i;
    EXPECT_EQ(ReaderInfo.CommPort.load(), inits.back());

    // The passes take the quick open and the open at every rate in turn. A
    // port that does not open is passed over without a close; one that
    // opens without an answer is closed again.
    const std::vector<std::string> log = Reader.Log();
    auto opens = [](const std::string &entry) { return entry.starts_with("probe(") || entry.starts_with("init("); };
    size_t open = 0;
    for (size_t i = 0; i + 1 < log.size(); ++i) {
        if (!opens(log[i]))
            continue;
        const bool everyRate = (open++ / SearchPortCount) % 2 == 1;
        EXPECT_TRUE(log[i].starts_with(everyRate ? "init(" : "probe(")) << log[i];
        if (log[i].ends_with("(3,9600)=103")) {
            EXPECT_EQ(log[i + 1], "status(103)=-6");
            ASSERT_LT(i + 2, log.size());
            EXPECT_EQ(log[i + 2], "exit(103)");
        }
        if (log[i].ends_with("=-3")) {
            EXPECT_TRUE(opens(log[i + 1])) << log[i + 1];
        }
    }
}

// A chip left at another rate than the settings' answers only the open
// that tries every rate: the quick pass finds nothing, the next pass finds it.
TEST_F(WorkerTest, AReaderAtAnotherRateIsFoundByThePassAtEveryRate)
{
    Reader.SetPort(1, PortKind::Silent);
    Reader.SetPort(4, PortKind::OtherRate);
    StartSearchThread();
    ASSERT_TRUE(WorkerEnded());
    EXPECT_TRUE(ReaderFound.load(std::memory_order_acquire));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 4);
    EXPECT_THAT(Reader.Log(),
        ElementsAre("probe(0,9600)=-3", "probe(1,9600)=101", "status(101)=-6", "exit(101)", "probe(2,9600)=-3",
            "probe(3,9600)=-3", "probe(4,9600)=-6", "probe(5,9600)=-3", "probe(6,9600)=-3", "init(0,9600)=-3",
            "init(1,9600)=101", "status(101)=-6", "exit(101)", "init(2,9600)=-3", "init(3,9600)=-3", "init(4,9600)=104",
            "status(104)=0", "beep(104,20)", "exit(104)"));
}

TEST_F(WorkerTest, ReaderOnCom3IsFoundBeepedAndClosed)
{
    Reader.SetPort(1, PortKind::Silent);
    Reader.SetPort(2, PortKind::Reader);
    Reader.SetPort(4, PortKind::Reader);
    StartSearchThread();
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(ReaderFound.load(std::memory_order_acquire));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    EXPECT_FALSE(StopSearch.load());
    EXPECT_THAT(Reader.Log(),
        ElementsAre("probe(0,9600)=-3", "probe(1,9600)=101", "status(101)=-6", "exit(101)", "probe(2,9600)=102",
            "status(102)=0", "beep(102,20)", "exit(102)"));
}

TEST_F(WorkerTest, StoppedWorkerKeepsTheFailedOpenResultAsHandle)
{
    Reader.HoldAt(5);
    StartSearchThread();
    ASSERT_TRUE(Reader.WaitUntilHeld());
    StopSearch.store(true);
    Reader.Release();
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(ReaderInfo.CommPort.load(), 5);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), -3);
    EXPECT_FALSE(ReaderFound.load());
}

// A stop asked while port 4 is being probed: that probe runs to its end and
// no port after it is probed.
struct StopCase
{
    PortKind port4;
    bool found;
    std::vector<std::string> tail;
};

void PrintTo(const StopCase &c, std::ostream *out)
{
    *out << (c.found ? "reader on port 4" : "silent port 4");
}

class StopDuringProbe : public WorkerTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StopDuringProbe, ProbeInProgressRunsToItsEnd)
{
    Reader.SetPort(4, GetParam().port4);
    Reader.HoldAt(4);
    StartSearchThread();
    ASSERT_TRUE(Reader.WaitUntilHeld());
    StopSearch.store(true);
    Reader.Release();
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(ReaderInfo.CommPort.load(), 4);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    EXPECT_EQ(ReaderFound.load(), GetParam().found);
    EXPECT_TRUE(StopSearch.load());
    std::vector<std::string> log = Reader.Log();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.end()), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(Worker, StopDuringProbe,
    ::testing::Values(StopCase { PortKind::Silent, false, { "probe(4,9600)=104", "status(104)=-6", "exit(104)" } },
        StopCase { PortKind::Reader, true, { "probe(4,9600)=104", "status(104)=0", "beep(104,20)", "exit(104)" } }));

TEST_F(WorkerTest, SecondStartWhileRunningStartsNoWorker)
{
    Reader.HoldAt(0);
    StartSearchThread();
    ASSERT_TRUE(Reader.WaitUntilHeld());
    const THandle first = SearchThreadHandle;
    StartSearchThread();
    EXPECT_EQ(SearchThreadHandle, first);
    EXPECT_EQ(SearchThreadCode, threads::STILL_ACTIVE);
    StopSearch.store(true);
    Reader.Release();
    ASSERT_TRUE(WorkerEnded());
    // One worker probed port 0 once and ended.
    EXPECT_THAT(Reader.Inits(), ElementsAre(0));
}

TEST_F(WorkerTest, StartAfterAnEndedWorkerClearsBothFlags)
{
    Reader.SetPort(0, PortKind::Reader);
    StartSearchThread();
    ASSERT_TRUE(WorkerEnded());
    ASSERT_TRUE(ReaderFound.load());
    const THandle first = SearchThreadHandle;

    // The next worker finds nothing: the flag it left must be cleared.
    Reader.Reset();
    StopSearch.store(true);
    Reader.HoldAt(0);
    StartSearchThread();
    EXPECT_NE(SearchThreadHandle, first);
    EXPECT_FALSE(ReaderFound.load());
    EXPECT_FALSE(StopSearch.load());
    ASSERT_TRUE(Reader.WaitUntilHeld());
    StopSearch.store(true);
    Reader.Release();
    ASSERT_TRUE(WorkerEnded());
    EXPECT_FALSE(ReaderFound.load());
    EXPECT_THAT(Reader.Inits(), ElementsAre(0));
}

TEST_F(WorkerTest, StopRightAfterStartIsNotLost)
{
    // The stop may come before the new thread has run at all.
    for (int round = 0; round < 50; ++round) {
        StartSearchThread();
        StopSearch.store(true);
        ASSERT_TRUE(WorkerEnded()) << "round " << round;
    }
}

TEST_F(WorkerTest, WorkerKeepsTheBufferItStartedWith)
{
    std::weak_ptr<TStatusBlock> given = StatusBuffer;
    Reader.SetPort(1, PortKind::Silent);
    Reader.HoldAt(1);
    StartSearchThread();
    ASSERT_TRUE(Reader.WaitUntilHeld());
    // The dialog leaves: it gives up the block while the probe goes on.
    StopSearch.store(true);
    StatusBuffer.reset();
    EXPECT_FALSE(given.expired());
    Reader.Release();
    ASSERT_TRUE(WorkerEnded());
    EXPECT_THAT(Reader.Log(), ElementsAre("probe(0,9600)=-3", "probe(1,9600)=101", "status(101)=-6", "exit(101)"));
    // Released with the worker's end, not before.
    EXPECT_TRUE(given.expired());
}

TEST_F(WorkerTest, WaitForSearchWorkerReturnsAfterTheLastProbe)
{
    Reader.SetPort(2, PortKind::Silent);
    Reader.HoldAt(2);
    StartSearchThread();
    ASSERT_TRUE(Reader.WaitUntilHeld());
    StopSearch.store(true);
    std::thread waiter([] {
        WaitForSearchWorker();
        Reader.Note("waited");
    });
    Reader.Release();
    waiter.join();
    const std::vector<std::string> log = Reader.Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "exit(102)");
    EXPECT_EQ(log.back(), "waited");
}

TEST_F(WorkerTest, WaitForSearchWorkerWithoutWorkerReturnsAtOnce)
{
    WaitForSearchWorker();
    EXPECT_EQ(SearchThreadHandle, 0);
}

} // namespace
