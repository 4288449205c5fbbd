#include "issuing/BackgroundCall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void TCallSignal::Finish()
{
    std::lock_guard lock(Mutex);
    m_finished = true;
    m_ended.notify_all();
    if (m_wake)
        m_wake();
}

bool TCallSignal::Finished() const
{
    std::lock_guard lock(const_cast<std::mutex &>(Mutex));
    return m_finished;
}

bool TCallSignal::WaitUntil(TDeadline deadline)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::unique_lock lock(Mutex);
        return m_ended.wait_until(lock, deadline, [this] { return m_finished; });
    }
    QEventLoop loop;
    {
        std::lock_guard lock(Mutex);
        if (m_finished)
            return true;
        // Posted, so it is safe from the call's thread; the loop takes it
        // even when the call ends before exec() runs. Events still queued
        // for the loop go with it.
        m_wake = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
    }
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    timer.start(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    loop.exec();
    std::lock_guard lock(Mutex);
    m_wake = nullptr;
    return m_finished;
}
