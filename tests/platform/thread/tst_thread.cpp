// The thread layer: handles, exit codes while running and after, the failed
// ask on an unknown handle.
#include "platform/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A thread procedure that waits until the test lets it end, then returns the
// code the test put in.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    uint32_t result = 0;

    void Open(uint32_t code)
    {
        std::lock_guard lock(mutex);
        result = code;
        open = true;
        changed.notify_all();
    }
};

uint32_t WaitAtGate(void *parameter)
{
    auto *gate = static_cast<Gate *>(parameter);
    std::unique_lock lock(gate->mutex);
    gate->changed.wait_for(lock, std::chrono::seconds(10), [gate] { return gate->open; });
    return gate->result;
}

TEST(Thread, ExitCodeIsStillActiveWhileRunningThenTheResult)
{
    Gate gate;
    uint32_t id = 0;
    const threads::TThreadHandle thread = threads::CreateThread(WaitAtGate, &gate, &id);
    ASSERT_NE(thread, 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(id % 4, 0u);

    uint32_t code = 0;
    ASSERT_TRUE(threads::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, threads::STILL_ACTIVE);
    EXPECT_FALSE(threads::WaitForThread(thread, 20));
    // No time at all is a look, not a wait for as long as it takes.
    EXPECT_FALSE(threads::WaitForThread(thread, 0));

    gate.Open(42);
    ASSERT_TRUE(threads::WaitForThread(thread, 5000));
    ASSERT_TRUE(threads::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // The handle still answers after the end, until it is closed.
    EXPECT_TRUE(threads::WaitForThread(thread, 0));
    EXPECT_TRUE(threads::CloseHandle(thread));
    EXPECT_FALSE(threads::CloseHandle(thread));
}

TEST(Thread, FailedAskLeavesTheCodeAsItWas)
{
    for (const threads::TThreadHandle handle :
        { threads::TThreadHandle { 0 }, threads::TThreadHandle { -1 }, threads::TThreadHandle { 987654 } }) {
        uint32_t code = 77;
        EXPECT_FALSE(threads::GetExitCodeThread(handle, &code)) << handle;
        EXPECT_EQ(code, 77u) << handle;
        EXPECT_FALSE(threads::WaitForThread(handle, 0)) << handle;
    }
}

TEST(Thread, EachThreadGetsItsOwnHandleAndIdentifier)
{
    Gate first, second;
    uint32_t firstId = 0, secondId = 0;
    const threads::TThreadHandle a = threads::CreateThread(WaitAtGate, &first, &firstId);
    const threads::TThreadHandle b = threads::CreateThread(WaitAtGate, &second, &secondId);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_NE(firstId, secondId);

    second.Open(2);
    ASSERT_TRUE(threads::WaitForThread(b, 5000));
    uint32_t code = 0;
    ASSERT_TRUE(threads::GetExitCodeThread(a, &code));
    EXPECT_EQ(code, threads::STILL_ACTIVE);
    first.Open(1);
    ASSERT_TRUE(threads::WaitForThread(a, 5000));
    ASSERT_TRUE(threads::GetExitCodeThread(a, &code));
    EXPECT_EQ(code, 1u);
    threads::CloseHandle(a);
    threads::CloseHandle(b);
}

TEST(Thread, ClosingTheHandleLeavesTheThreadRunning)
{
    static std::atomic<bool> ran { false };
    Gate gate;
    struct Job
    {
        static uint32_t Run(void *parameter)
        {
            const uint32_t code = WaitAtGate(parameter);
            ran.store(true);
            return code;
        }
    };
    const threads::TThreadHandle thread = threads::CreateThread(Job::Run, &gate, nullptr);
    ASSERT_NE(thread, 0);
    ASSERT_TRUE(threads::CloseHandle(thread));
    uint32_t code = 5;
    EXPECT_FALSE(threads::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 5u);
    gate.Open(0);
    // The thread ends on its own; the gate must outlive it, so wait for it.
    for (int i = 0; i < 500 && !ran.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ran.load());
}

TEST(Thread, NoProcedureNoThread)
{
    uint32_t id = 9;
    EXPECT_EQ(threads::CreateThread(nullptr, nullptr, &id), 0);
    EXPECT_EQ(id, 9u);
}

} // namespace
