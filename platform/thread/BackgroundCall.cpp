#include "platform/thread/BackgroundCall.h"

#include <algorithm>

void TCallSignal::Finish()
{
    std::lock_guard lock(Mutex);
    m_finished = true;
    m_ended.notify_all();
}

bool TCallSignal::Finished() const
{
    std::lock_guard lock(const_cast<std::mutex &>(Mutex));
    return m_finished;
}

bool TCallSignal::WaitUntil(TDeadline deadline)
{
    std::unique_lock lock(Mutex);
    return m_ended.wait_until(lock, deadline, [this] { return m_finished; });
}

TAbandonedThreads &TAbandonedThreads::Instance()
{
    static TAbandonedThreads threads;
    return threads;
}

void TAbandonedThreads::Add(std::thread thread, std::function<bool()> ended)
{
    std::vector<std::thread> done;
    {
        std::lock_guard lock(m_mutex);
        done = takeEnded();
        m_threads.push_back({ std::move(thread), std::move(ended) });
    }
    for (std::thread &t : done)
        t.join();
}

void TAbandonedThreads::CallEnded()
{
    std::lock_guard lock(m_mutex);
    m_callEnded.notify_all();
}

std::vector<std::thread> TAbandonedThreads::takeEnded()
{
    std::vector<std::thread> done;
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->Ended()) {
            done.push_back(std::move(it->Thread));
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

TAbandonedThreads::~TAbandonedThreads()
{
    // A call the server let go of just now ends in a moment; one still stuck
    // in a library that keeps to no bound ends with the process, which
    // cannot wait for it. Joined outside the lock: an ending thread takes
    // it to say so.
    const TDeadline deadline = DeadlineIn(std::chrono::seconds(2));
    std::unique_lock lock(m_mutex);
    for (;;) {
        std::vector<std::thread> done = takeEnded();
        lock.unlock();
        for (std::thread &t : done)
            t.join();
        lock.lock();
        if (m_threads.empty() || !m_callEnded.wait_until(lock, deadline, [this] {
                return std::any_of(m_threads.begin(), m_threads.end(), [](Entry &e) { return e.Ended(); });
            }))
            break;
    }
    for (Entry &entry : m_threads)
        entry.Thread.detach();
}

TCallWorker::TCallWorker()
    : m_state(std::make_shared<TState>())
    , m_thread(&TCallWorker::run, m_state)
{
}

TCallWorker::~TCallWorker()
{
    bool busy = false;
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Stop = true;
        busy = m_state->Busy;
    }
    m_state->Wake.notify_one();
    if (!busy) {
        m_thread.join();
        return;
    }
    // The call under way is bounded by its own limits; the program's end
    // waits for it, the caller does not.
    TAbandonedThreads::Instance().Add(std::move(m_thread), [state = m_state] {
        std::lock_guard lock(state->Mutex);
        return !state->Busy;
    });
}

void TCallWorker::Post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Jobs.push_back(std::move(job));
    }
    m_state->Wake.notify_one();
}

void TCallWorker::run(const std::shared_ptr<TState> &state)
{
    std::unique_lock lock(state->Mutex);
    for (;;) {
        state->Wake.wait(lock, [&] { return state->Stop || !state->Jobs.empty(); });
        // Calls not yet begun when the worker is let go of never run: their
        // callers have gone.
        if (state->Stop)
            return;
        std::function<void()> job = std::move(state->Jobs.front());
        state->Jobs.erase(state->Jobs.begin());
        state->Busy = true;
        lock.unlock();
        job();
        job = nullptr;
        lock.lock();
        state->Busy = false;
        // A worker let go of meanwhile is waited for at the end.
        if (state->Stop) {
            lock.unlock();
            TAbandonedThreads::Instance().CallEnded();
            return;
        }
    }
}

TWindowTask::TWindowTask(QObject *parent)
    : QObject(parent)
{
}

TWindowTask::~TWindowTask()
{
    // The work refers to this task, and to what its owner holds.
    std::unique_lock lock(m_mailbox.Mutex);
    m_mailbox.Answered.wait(lock, [this] { return !m_running || m_mailbox.Ended; });
}

bool TWindowTask::Start(std::function<void()> work, std::function<void()> then)
{
    if (m_running)
        return false;
    m_running = true;
    m_then = std::move(then);
    {
        std::lock_guard lock(m_mailbox.Mutex);
        m_mailbox.Ended = false;
    }
    m_worker.Post([this, work = std::move(work)]() mutable {
        work();
        work = nullptr;
        std::lock_guard lock(m_mailbox.Mutex);
        m_mailbox.Ended = true;
        QMetaObject::invokeMethod(this, "takeEnd", Qt::QueuedConnection);
        m_mailbox.Answered.notify_all();
    });
    return true;
}

bool TWindowTask::AskWindow(std::function<bool()> ask)
{
    std::unique_lock lock(m_mailbox.Mutex);
    m_mailbox.Ask = std::move(ask);
    m_mailbox.Answer.reset();
    QMetaObject::invokeMethod(this, "takeQuestion", Qt::QueuedConnection);
    // The operator's turn: no limit.
    m_mailbox.Answered.wait(lock, [this] { return m_mailbox.Answer.has_value(); });
    return *m_mailbox.Answer;
}

void TWindowTask::takeQuestion()
{
    std::function<bool()> ask;
    {
        std::lock_guard lock(m_mailbox.Mutex);
        ask = std::move(m_mailbox.Ask);
        m_mailbox.Ask = nullptr;
    }
    if (!ask)
        return;
    const bool answer = ask();
    {
        std::lock_guard lock(m_mailbox.Mutex);
        m_mailbox.Answer = answer;
    }
    m_mailbox.Answered.notify_all();
}

void TWindowTask::takeEnd()
{
    {
        std::lock_guard lock(m_mailbox.Mutex);
        if (!m_mailbox.Ended)
            return;
        m_mailbox.Ended = false;
    }
    m_running = false;
    std::function<void()> then = std::move(m_then);
    m_then = nullptr;
    if (then)
        then();
}
