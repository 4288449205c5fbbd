// The state the reader search shares, put back as it is at program start,
// so that a worker, a flag or a port one test left behind cannot decide the
// next test of the same process.
#pragma once

#include "platform/thread/Thread.h"
#include "search/SearchWorker.h"
#include "shared/sharevar.h"

// Stops a worker still running (waiting at most timeoutMs for it), forgets
// its handle and clears the flags, the status block and the reader's port and
// handle. False when a worker did not end in time.
inline bool ResetSearchState(int timeoutMs = 5000)
{
    bool ended = true;
    if (SearchThreadHandle != 0) {
        StopSearch.store(true);
        ended = threads::WaitForThread(SearchThreadHandle, timeoutMs);
        threads::CloseHandle(SearchThreadHandle);
    }
    SearchThreadHandle = 0;
    SearchThreadCode = 0;
    ReaderFound.store(false);
    StopSearch.store(false);
    StatusBuffer.reset();
    ReaderInfo.CommPort.store(0);
    ReaderInfo.ReaderHandle.store(0);
    return ended;
}
