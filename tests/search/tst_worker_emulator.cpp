// The search worker with the real reader library, over pseudo terminals:
// the emulated reader on one port, silent lines and missing devices on the
// others.
#include "SearchState.h"

#include "platform/thread/Thread.h"
#include "search/SearchWorker.h"
#include "shared/sharevar.h"
#include "tests/fixtures/EmulatorFixture.h"
#include "tests/fixtures/PcscFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

class WorkerEmulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ResetSearchState());
        ReaderInfo.Baud = 115200;
        BeepOk = 10;
        StatusBuffer = std::make_shared<TStatusBlock>();
        for (int port = 0; port < SearchPortCount; ++port)
            m_paths[port] = m_reader.Dir() + "/missing-com" + std::to_string(port + 1);
    }

    void TearDown() override
    {
        EXPECT_TRUE(ResetSearchState(10000));
        unsetenv("ICCRF_CONF");
    }

    // The library's port map: every port named, none on the machine's own lines.
    void WritePortMap()
    {
        const std::string conf = m_reader.Dir() + "/iccrf.conf";
        std::ofstream out(conf);
        for (int port = 0; port < SearchPortCount; ++port)
            out << "COM" << port + 1 << "=" << m_paths[port] << "\n";
        out.close();
        setenv("ICCRF_CONF", conf.c_str(), 1);
    }

    // Waits until the worker probes port; false after timeoutMs.
    static bool WaitForPort(int32_t port, int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (ReaderInfo.CommPort.load() != port) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    emu::EmulatorFixture m_reader;
    std::string m_paths[SearchPortCount];
};

TEST_F(WorkerEmulatorTest, ReaderOnCom3IsFound)
{
    emu::SilentLine com2;
    m_paths[1] = com2.Path();
    m_paths[2] = m_reader.PortPath();
    WritePortMap();
    StartSearchThread();
    ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 10000));
    EXPECT_TRUE(ReaderFound.load(std::memory_order_acquire));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    EXPECT_EQ(m_reader.Beeps(), 1);
}

// The chip left at 9600 by an earlier host, the settings at 38400: the
// quick pass does not reach it, the pass at every rate does, as the main
// window's open would.
TEST_F(WorkerEmulatorTest, AChipAtAnotherRateThanTheSettingsIsFound)
{
    m_reader.Expect("baud 9600");
    ReaderInfo.Baud = 38400;
    m_paths[2] = m_reader.PortPath();
    WritePortMap();
    StartSearchThread();
    ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 20000));
    EXPECT_TRUE(ReaderFound.load(std::memory_order_acquire));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);
    EXPECT_EQ(m_reader.Beeps(), 1);
}

TEST_F(WorkerEmulatorTest, PcscReaderOnCom4IsFoundLikeAnyOther)
{
    vcard::PcscFixture *reader = nullptr;
    try {
        reader = &vcard::PcscFixture::Shared();
    } catch (const vcard::Unavailable &why) {
        GTEST_SKIP() << why.what() << "; " << vcard::kHowToRun;
    }
    reader->Reset();
    emu::SilentLine com2;
    m_paths[1] = com2.Path();
    m_paths[3] = "pcsc:Varnel";
    WritePortMap();
    StartSearchThread();
    ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 10000));
    EXPECT_TRUE(ReaderFound.load(std::memory_order_acquire));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 3);
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
}

TEST_F(WorkerEmulatorTest, NoReaderAnywhereCyclesUntilStopped)
{
    // Silent lines on COM5 and COM7 hold each probe there for its whole
    // wait, so the polling below sees both ports even on a loaded host (a
    // missing device is probed in microseconds).
    emu::SilentLine com5, com7;
    m_paths[4] = com5.Path();
    m_paths[6] = com7.Path();
    WritePortMap();
    StartSearchThread();
    // Two passes: port 6 and then port 4 of the next pass, each seen while probed.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(WaitForPort(6, 5000)) << "pass " << pass;
        ASSERT_TRUE(WaitForPort(4, 5000)) << "pass " << pass;
    }
    uint32_t code = 0;
    ASSERT_TRUE(threads::GetExitCodeThread(SearchThreadHandle, &code));
    EXPECT_EQ(code, threads::STILL_ACTIVE);
    EXPECT_FALSE(ReaderFound.load());
    StopSearch.store(true);
    ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 5000));
    ASSERT_TRUE(threads::GetExitCodeThread(SearchThreadHandle, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(ReaderFound.load());
}

TEST_F(WorkerEmulatorTest, StopDuringTheProbeOfASilentLineEndsAfterIt)
{
    emu::SilentLine com5;
    m_paths[4] = com5.Path();
    // The reader answers on COM6, but the search is left before it is reached.
    m_paths[5] = m_reader.PortPath();
    WritePortMap();
    StartSearchThread();
    ASSERT_TRUE(WaitForPort(4, 5000));
    StopSearch.store(true);
    ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 5000));
    EXPECT_EQ(ReaderInfo.CommPort.load(), 4);
    EXPECT_LT(ReaderInfo.ReaderHandle.load(), 0); // the silent line never opened a reader
    EXPECT_FALSE(ReaderFound.load());
    EXPECT_EQ(m_reader.Beeps(), 0);
}

} // namespace
