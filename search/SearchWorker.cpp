#include "search/SearchWorker.h"

#include "devices/iccrf/iccrf_ext.h"
#include "platform/thread/Thread.h"
#include "shared/ShareApi.h"
#include "shared/sharevar.h"

std::atomic<bool> ReaderFound { false };
std::atomic<bool> StopSearch { false };
std::shared_ptr<TStatusBlock> StatusBuffer;

namespace {

// The block for the worker about to be created: written by the starter
// before it creates the thread and taken by that thread when it starts, so
// the creation orders the two. A new worker is created only once the one
// before has ended, and with it its use of this variable.
std::shared_ptr<TStatusBlock> BlockForNewWorker;

} // namespace

uint32_t SearchReaderThread(void *parameter)
{
    (void)parameter;
    std::shared_ptr<TStatusBlock> buffer = std::move(BlockForNewWorker);
    // Started without a block from the dialog: the worker brings its own.
    if (!buffer)
        buffer = std::make_shared<TStatusBlock>();
    // A pass with the quick open, then, when no reader answered, one with
    // the open that the main window makes, and so on in turn. The quick
    // open costs a silent port one try at the rate (and the chip's power-up
    // rate), where rf_init tries each of the chip's rates on it; but a chip
    // that an earlier host left at another rate answers rf_init only, which
    // 打开通讯口 would then open.
    for (bool everyRate = false;; everyRate = !everyRate) {
        for (int32_t port = 0; port < SearchPortCount; ++port) {
            // A probe once begun runs to its end, beep and close included;
            // the stop is looked at only here.
            if (StopSearch.load())
                return 0;
            ReaderInfo.CommPort.store(port);
            const int32_t handle = everyRate ? rf_init(port, ReaderInfo.Baud) : rf_probe(port, ReaderInfo.Baud);
            ReaderInfo.ReaderHandle.store(handle);
            if (handle <= 0)
                continue;
            // The library's status is a 16-bit value in a 32-bit slot.
            const auto status = static_cast<int16_t>(rf_get_status(handle, buffer->bytes.data()));
            if (status == 0) {
                ReaderFound.store(true, std::memory_order_release);
                rf_beep(ReaderInfo.ReaderHandle.load(), BeepOk);
                rf_exit(ReaderInfo.ReaderHandle.load());
                ReaderInfo.ReaderHandle.store(0);
                return 0;
            }
            rf_exit(handle);
            ReaderInfo.ReaderHandle.store(0);
        }
    }
}

void StartSearchThread()
{
    // Before the first worker the handle is 0: the ask fails and the code
    // keeps its value.
    threads::GetExitCodeThread(SearchThreadHandle, &SearchThreadCode);
    if (SearchThreadCode == threads::STILL_ACTIVE)
        return;
    // The flags are cleared here rather than on the new thread, so a stop
    // asked before that thread first runs is not wiped out by it.
    ReaderFound.store(false, std::memory_order_release);
    StopSearch.store(false);
    const THandle ended = SearchThreadHandle;
    BlockForNewWorker = StatusBuffer;
    SearchThreadHandle = threads::CreateThread(SearchReaderThread, nullptr, &SearchThreadCode);
    // Not taken when no thread could be created.
    if (SearchThreadHandle == 0)
        BlockForNewWorker.reset();
    if (ended != 0)
        threads::CloseHandle(ended);
}

void WaitForSearchWorker()
{
    if (SearchThreadHandle == 0 || !StopSearch.load())
        return;
    threads::WaitForThread(SearchThreadHandle, -1);
}
