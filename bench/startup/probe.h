// Ends the run at the first paint of a window and prints the peak resident
// set size, so that a script can time whole processes from exec to shown.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <sys/resource.h>

class FirstPaintQuits : public QObject
{
public:
    // Watches every widget: a window covered all over by opaque children,
    // such as the skinned frame, is never painted itself, only its children.
    explicit FirstPaintQuits(QWidget *window)
        : m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            m_done = true;
            // Queued: the whole window is painted in one pass, which ends
            // before this runs.
            QTimer::singleShot(0, [] {
                rusage ru {};
                getrusage(RUSAGE_SELF, &ru);
                std::printf("peak_rss_kb %ld\n", ru.ru_maxrss);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *m_window = nullptr;
    bool m_done = false;
};
