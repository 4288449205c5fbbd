#include "issuing/BackgroundCall.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

bool TCallSignal::waitInEventLoop(TDeadline deadline)
{
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Out of descriptors: the wait still ends, without the loop.
        std::unique_lock lock(Mutex);
        return m_ended.wait_until(lock, deadline, [this] { return m_finished; });
    }
    QEventLoop loop;
    QSocketNotifier notifier(wake[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    bool ended = false;
    {
        std::lock_guard lock(Mutex);
        ended = m_finished;
        if (!ended)
            m_wake = [fd = wake[1]] {
                const char byte = 1;
                [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
            };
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
    close(wake[0]);
    close(wake[1]);
    return ended;
}
