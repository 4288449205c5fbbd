#include "issuing/BackgroundCall.h"

#include <QEventLoop>
#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

bool TCallSignal::waitInEventLoop(TDeadline deadline)
{
    // A manual-reset event that the call's thread sets; the event loop
    // watches it.
    const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake) {
        // Out of handles: the wait still ends, without the loop.
        std::unique_lock lock(Mutex);
        return m_ended.wait_until(lock, deadline, [this] { return m_finished; });
    }
    bool ended = false;
    {
        QEventLoop loop;
        QWinEventNotifier notifier(wake);
        QObject::connect(&notifier, &QWinEventNotifier::activated, &loop, &QEventLoop::quit);
        {
            std::lock_guard lock(Mutex);
            ended = m_finished;
            if (!ended)
                m_wake = [wake] { SetEvent(wake); };
        }
        if (!ended) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            timer.start(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            loop.exec();
            std::lock_guard lock(Mutex);
            m_wake = nullptr;
            ended = m_finished;
        }
    }
    CloseHandle(wake);
    return ended;
}
