#include "issuing/BackgroundCall.h"

#include <QEventLoop>
#include <QTimer>

bool TCallSignal::waitInEventLoop(TDeadline deadline)
{
    // The loop looks at the call every millisecond: Windows has no pipe a
    // QSocketNotifier could watch, and a millisecond is nothing beside a
    // card's exchanges.
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop, deadline] {
        if (Finished() || std::chrono::steady_clock::now() >= deadline)
            loop.quit();
    });
    if (Finished())
        return true;
    poll.start(1);
    loop.exec();
    return Finished();
}
