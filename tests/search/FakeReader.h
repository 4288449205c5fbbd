// A stand-in for the reader device library, linked into the search tests in
// its place. Each port is set to fail its open, open without a reader or
// hold a reader; every call is logged in order. A probe can be held at its
// open until the test lets it go, to act while the worker is inside it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// OtherRate: a reader whose chip is at another rate than asked, which only
// rf_init (trying every rate) opens; rf_probe times out on it.
enum class PortKind { Missing, Silent, Reader, OtherRate };

class FakeReader
{
public:
    void Reset(); // every port missing, nothing logged, nothing held

    void SetPort(int32_t port, PortKind kind);
    // The next rf_probe on port waits there until Release (or 10 s).
    void HoldAt(int32_t port);
    // Waits up to 5 s until a probe is held; true when one is.
    bool WaitUntilHeld();
    void Release();

    // "probe(2,9600)=3", "init(2,9600)=3" (rf_init), "status(3)=0",
    // "beep(3,20)", "exit(3)", and any note the test adds, in the order they
    // happened.
    std::vector<std::string> Log();
    void Note(const std::string &entry);
    // The ports rf_probe and rf_init were called with, in order.
    std::vector<int32_t> Inits();
    // Waits up to 5 s until rf_probe and rf_init have been called count times.
    bool WaitForInits(size_t count);

    // The stand-in functions' bodies.
    int32_t Init(int32_t port, int32_t baud, bool everyRate);
    int32_t Status(int32_t handle, unsigned char *status);
    void Beep(int32_t handle, int32_t msec);
    void Exit(int32_t handle);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<PortKind, 16> m_ports {};
    std::vector<std::string> m_log;
    std::vector<int32_t> m_inits;
    int32_t m_holdPort = -1;
    bool m_held = false;
};

extern FakeReader Reader;

// The handle the fake gives for port n.
constexpr int32_t FakeHandle(int32_t port)
{
    return 100 + port;
}
