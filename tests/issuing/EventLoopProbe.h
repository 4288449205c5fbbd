// Ticks of the window thread's event loop while the test waits for a card
// write: the longest time without a tick (how long the window froze),
// whether the busy cursor was up, and something to do on the first tick
// (press 写卡 again, say).
#pragma once

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

class EventLoopProbe
{
public:
    explicit EventLoopProbe(std::function<void()> onFirstTick = {})
        : m_onFirstTick(std::move(onFirstTick))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            tick();
            if (m_ticks == 1 && m_onFirstTick)
                m_onFirstTick();
        });
        m_timer.start(10);
        m_clock.start();
    }

    // From the start to now, and the longest gap between ticks (the end
    // counts as a tick).
    void Stop()
    {
        m_timer.stop();
        tick();
        m_total = m_clock.elapsed();
    }
    qint64 LongestGapMs() const { return m_longest; }
    qint64 TotalMs() const { return m_total; }
    int Ticks() const { return m_ticks; }
    bool SawBusyCursor() const { return m_busyCursor; }

    // For the closing figures: the longest freeze under a fault.
    void Print(const char *fault) const
    {
        std::printf("%s: done after %lld ms, longest gap between event-loop ticks %lld ms (%d ticks)\n", fault,
            static_cast<long long>(m_total), static_cast<long long>(m_longest), m_ticks);
    }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        ++m_ticks;
        if (const QCursor *cursor = QApplication::overrideCursor(); cursor && cursor->shape() == Qt::WaitCursor)
            m_busyCursor = true;
    }

    std::function<void()> m_onFirstTick;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_total = 0;
    int m_ticks = 0;
    bool m_busyCursor = false;
};
