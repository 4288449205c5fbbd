// Threads known by a handle: start one, ask whether it still runs and what it
// returned, wait for its end. A handle stays valid until CloseHandle, also
// after the thread has ended, so its exit code can still be asked.
#pragma once

#include <cstdint>

// The names are those of the Win32 calls the worker was written against; the
// namespace keeps them apart from the system's own on Windows.
namespace threads {

// Handle of a thread; 0 is none.
using TThreadHandle = intptr_t;

// The exit code reported while a thread runs. A thread procedure that returns
// this value itself looks as if it were still running.
inline constexpr uint32_t STILL_ACTIVE = 259;

using TThreadStartRoutine = uint32_t (*)(void *parameter);

// Runs start(parameter) on a new thread at once. Returns the thread's handle
// and writes its identifier into *threadId (when threadId is not null); the
// identifiers are multiples of 4, so never STILL_ACTIVE. Returns 0 and leaves
// *threadId untouched when the thread cannot be created.
TThreadHandle CreateThread(TThreadStartRoutine start, void *parameter, uint32_t *threadId);

// Writes STILL_ACTIVE while the thread runs, else the value its procedure
// returned. False, *exitCode untouched, for 0 or any handle not known.
bool GetExitCodeThread(TThreadHandle thread, uint32_t *exitCode);

// Waits until the thread has ended, at most timeoutMs milliseconds (a negative
// value waits for as long as it takes). True when it has ended; false on a
// timeout or a handle not known.
bool WaitForThread(TThreadHandle thread, int timeoutMs);

// Forgets the handle; a thread still running goes on undisturbed.
bool CloseHandle(TThreadHandle thread);

} // namespace threads
