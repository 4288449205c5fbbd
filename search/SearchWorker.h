// The reader search worker: a thread that probes COM1 to COM7, pass after
// pass, until a reader answers or it is told to stop, and the variables it
// shares with the search dialog. At most one worker runs at a time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// The block into which rf_get_status writes the reader's status; its content
// is never read.
struct TStatusBlock
{
    std::array<unsigned char, 50> bytes {};
};

// A reader answered on the port in ReaderInfo.CommPort. Stored with release
// ordering after that port; load it with acquire ordering before reading
// the port.
extern std::atomic<bool> ReaderFound;
// Asks the worker to end before its next probe.
extern std::atomic<bool> StopSearch;
// The dialog provides a block before it starts a worker and gives it up
// (resets it) when it leaves; only the user-interface thread touches this
// pointer. StartSearchThread hands the new worker its own reference to the
// block, so the memory lasts until the last user of it is gone.
extern std::shared_ptr<TStatusBlock> StatusBuffer;

// The number of ports probed in turn: 0 (COM1) to 6 (COM7).
inline constexpr int32_t SearchPortCount = 7;

// The worker's thread procedure. The parameter is ignored; returns 0 both
// when a reader answered and when it stopped. Its passes open the ports in
// turn with rf_probe, quick on a silent port, and with rf_init, which finds
// a chip at any of its rates.
uint32_t SearchReaderThread(void *parameter);

// Starts a worker unless the one started last still runs. The worker starts
// with ReaderFound and StopSearch both false.
void StartSearchThread();

// Returns once the worker started last has ended, so that nobody else opens
// the reader while it finishes its last probe. A closed search dialog has
// always set StopSearch, so that is at most the probe in progress; a worker
// not asked to stop is not waited for.
void WaitForSearchWorker();
