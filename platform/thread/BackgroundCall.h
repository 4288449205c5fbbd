// Calls that run off the caller's thread and are waited for until a
// deadline: how the card write keeps a database, a network, pcscd or a card
// that stops answering from freezing the window.
//
// A call runs on a worker that takes calls in order (TCallWorker) or on a
// thread of its own; its caller, never the window's thread (which hands the
// whole card to a TWindowTask), waits on a condition variable. A call still
// running at its deadline is abandoned: it goes on until it returns, keeps
// alive what it holds (give it shared_ptrs, never references to the
// caller's locals) and its answer is dropped.
#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using TDeadline = std::chrono::steady_clock::time_point;

inline TDeadline DeadlineIn(std::chrono::milliseconds limit)
{
    return std::chrono::steady_clock::now() + limit;
}

// What a waiter and the thread share: whether the call ended, and how to
// wake the waiter. Not used directly; see TBackgroundCall.
class TCallSignal
{
public:
    // On the call's thread, once its result is stored.
    void Finish();
    // Until the call ended or the deadline passed; true when it ended.
    bool WaitUntil(TDeadline deadline);
    bool Finished() const;

    std::mutex Mutex;

private:
    bool m_finished = false; // under Mutex
    std::condition_variable m_ended;
};

// Worker threads let go of while a call of theirs ran: each is joined once
// its call has ended (when another is let go of, or when the program ends,
// waiting a little for them there), so that every thread's end is seen to
// come before what follows.
class TAbandonedThreads
{
public:
    static TAbandonedThreads &Instance();
    ~TAbandonedThreads();
    // ended: whether the thread's call has ended; the thread says so with
    // CallEnded once it has.
    void Add(std::thread thread, std::function<bool()> ended);
    void CallEnded();

private:
    // The threads whose call has ended, taken off the list; under m_mutex.
    std::vector<std::thread> takeEnded();

    struct Entry
    {
        std::thread Thread;
        std::function<bool()> Ended;
    };
    std::mutex m_mutex;
    std::condition_variable m_callEnded;
    std::vector<Entry> m_threads; // under m_mutex
};

// One thread that takes calls one after another, in the order they came:
// the reader's or the journal connection's, so that its calls never overlap
// and no thread is made per call. A worker let go of while a call runs is
// joined once that call has ended (TAbandonedThreads).
class TCallWorker
{
public:
    TCallWorker();
    ~TCallWorker();
    TCallWorker(const TCallWorker &) = delete;
    TCallWorker &operator=(const TCallWorker &) = delete;

    void Post(std::function<void()> job);

private:
    struct TState
    {
        std::mutex Mutex;
        std::condition_variable Wake;
        std::vector<std::function<void()>> Jobs; // under Mutex, oldest first
        bool Stop = false; // under Mutex
        bool Busy = false; // under Mutex
    };
    static void run(const std::shared_ptr<TState> &state);

    std::shared_ptr<TState> m_state;
    std::thread m_thread;
};

// One call of work() on a worker. work must not throw. Copies share the
// call.
template <typename R> class TBackgroundCall
{
public:
    // On worker, after the calls posted to it before; the worker must live
    // until the call has ended or is abandoned.
    TBackgroundCall(TCallWorker &worker, std::function<R()> work)
        : m_state(std::make_shared<State>())
    {
        worker.Post([state = m_state, work = std::move(work)]() mutable { finish(*state, work); });
    }

    // The answer, once the call ended within the deadline; none when it did
    // not, and then never: the call is abandoned.
    std::optional<R> Wait(TDeadline deadline)
    {
        if (!m_state->Signal.WaitUntil(deadline))
            return std::nullopt;
        std::lock_guard lock(m_state->Signal.Mutex);
        return std::move(m_state->Result);
    }

    bool Finished() const { return m_state->Signal.Finished(); }

private:
    struct State
    {
        TCallSignal Signal;
        std::optional<R> Result; // under Signal.Mutex
    };
    static void finish(State &state, std::function<R()> &work)
    {
        R result = work();
        // What the call holds goes before it is seen to end (an abandoned
        // journal closes its connection here), so that joining an ended
        // call never waits for anything outside.
        work = nullptr;
        {
            std::lock_guard lock(state.Signal.Mutex);
            state.Result = std::move(result);
        }
        state.Signal.Finish();
    }
    std::shared_ptr<State> m_state;
};

// Work of the window done on a worker of its own, the window's thread free
// meanwhile: Start hands work to the worker and returns; then runs on the
// window's thread once work has ended. What work leaves for then crosses
// under the task's mutex only: the worker wakes the window with a queued
// call by name that carries nothing, so no data of ours passes through Qt's
// event queue, whose locks the thread checkers cannot see. work may ask the
// window something (AskWindow) and wait for the answer.
class TWindowTask : public QObject
{
    Q_OBJECT
public:
    explicit TWindowTask(QObject *parent = nullptr);
    // Joins the worker; a task still running is waited for.
    ~TWindowTask() override;

    // Nothing when a task is running already (false).
    bool Start(std::function<void()> work, std::function<void()> then);
    bool Running() const { return m_running; }

    // On the worker, within work: runs ask on the window's thread and gives
    // its answer.
    bool AskWindow(std::function<bool()> ask);

private:
    Q_INVOKABLE void takeEnd();
    Q_INVOKABLE void takeQuestion();

    struct TMailbox
    {
        std::mutex Mutex;
        std::condition_variable Answered;
        bool Ended = false; // under Mutex
        std::function<bool()> Ask; // under Mutex: a question waiting for the window
        std::optional<bool> Answer; // under Mutex
    };
    TMailbox m_mailbox;
    std::function<void()> m_then; // the window's thread's own
    bool m_running = false; // the window's thread's own
    TCallWorker m_worker; // last: joined before the rest goes
};
