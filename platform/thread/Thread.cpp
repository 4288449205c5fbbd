/*
 * Runs procedures on detached threads and keeps a shared record per handle, holding whether the
 * procedure still runs and what it returned. CreateThread files the record in one process-wide
 * table. Asking and waiting look the handle up under the table's lock, release it and then lock
 * only the record, so a long wait on one thread holds up no call for another.
 */
#include "platform/thread/Thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace threads {
namespace {

// What a handle stands for. The thread holds a reference of its own, so the
// record outlives a CloseHandle made while the thread still runs.
struct ThreadRecord
{
    std::mutex mutex;
    std::condition_variable ended;
    bool running = true;
    uint32_t exitCode = STILL_ACTIVE;
};

struct HandleTable
{
    std::mutex mutex;
    std::map<TThreadHandle, std::shared_ptr<ThreadRecord>> records;
    TThreadHandle nextHandle = 1;
    uint32_t nextId = 4;
};

HandleTable &table()
{
    // Never destroyed: a detached thread may still be running at exit.
    static auto *handles = new HandleTable;
    return *handles;
}

std::shared_ptr<ThreadRecord> find(TThreadHandle thread)
{
    HandleTable &handles = table();
    std::lock_guard lock(handles.mutex);
    auto it = handles.records.find(thread);
    // The copied pointer keeps the record alive for the caller even if CloseHandle erases its
    // entry meanwhile.
    return it == handles.records.end() ? nullptr : it->second;
}

} // namespace

TThreadHandle CreateThread(TThreadStartRoutine start, void *parameter, uint32_t *threadId)
{
    if (!start)
        return 0;
    auto record = std::make_shared<ThreadRecord>();
    try {
        std::thread([record, start, parameter] {
            const uint32_t code = start(parameter);
            std::lock_guard lock(record->mutex);
            record->exitCode = code;
            record->running = false;
            record->ended.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return 0;
    }
    // The procedure may already have ended here; its result stays in the record, so filing it
    // afterwards loses nothing.
    HandleTable &handles = table();
    std::lock_guard lock(handles.mutex);
    const TThreadHandle handle = handles.nextHandle++;
    handles.records.emplace(handle, record);
    const uint32_t id = handles.nextId;
    // Identifiers run 4, 8, 12; when the 32-bit counter wraps to 0 it restarts at 4, so 0 is not
    // issued.
    handles.nextId += 4;
    if (handles.nextId == 0)
        handles.nextId = 4;
    if (threadId)
        *threadId = id;
    return handle;
}

bool GetExitCodeThread(TThreadHandle thread, uint32_t *exitCode)
{
    const std::shared_ptr<ThreadRecord> record = find(thread);
    if (!record || !exitCode)
        return false;
    std::lock_guard lock(record->mutex);
    *exitCode = record->running ? STILL_ACTIVE : record->exitCode;
    return true;
}

bool WaitForThread(TThreadHandle thread, int timeoutMs)
{
    const std::shared_ptr<ThreadRecord> record = find(thread);
    if (!record)
        return false;
    std::unique_lock lock(record->mutex);
    if (timeoutMs < 0) {
        record->ended.wait(lock, [&] { return !record->running; });
        return true;
    }
    // The flag is tested before sleeping, so an ended thread gives true even with a timeout of 0.
    return record->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !record->running; });
}

bool CloseHandle(TThreadHandle thread)
{
    HandleTable &handles = table();
    std::lock_guard lock(handles.mutex);
    return handles.records.erase(thread) > 0;
}

} // namespace threads
