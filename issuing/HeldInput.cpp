#include "issuing/HeldInput.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Where a key typed now would go: the focus of the modal box in front, else
// of the active window.
QWidget *keyTarget()
{
    QWidget *front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    if (!front)
        return nullptr;
    return front->focusWidget() ? front->focusWidget() : front;
}

// Delivers the events, in the order they came, each to what is in front
// now. A click lands on what lies under the pointer now, unless a modal box
// covers that window: then, as on a frozen window, it is lost.
void deliver(const std::vector<std::shared_ptr<QEvent>> &events)
{
    for (const std::shared_ptr<QEvent> &event : events) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            if (QWidget *target = keyTarget())
                QCoreApplication::sendEvent(target, event.get());
            continue;
        }
        const auto *click = static_cast<const QMouseEvent *>(event.get());
        QPointer<QWidget> target = QApplication::widgetAt(click->globalPosition().toPoint());
        if (!target)
            continue;
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && target->window() != modal)
            continue;
        QMouseEvent moved(click->type(), target->mapFromGlobal(click->globalPosition()), click->scenePosition(),
            click->globalPosition(), click->button(), click->buttons(), click->modifiers(), click->pointingDevice());
        QCoreApplication::sendEvent(target, &moved);
    }
}

bool isHeld(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return false;
    }
}

} // namespace

THeldInput::THeldInput()
{
    hold();
}

THeldInput::~THeldInput()
{
    release();
}

void THeldInput::hold()
{
    m_holding = true;
    qApp->installEventFilter(this);
}

void THeldInput::release()
{
    if (!m_holding)
        return;
    m_holding = false;
    qApp->removeEventFilter(this);
    if (m_events.empty())
        return;
    // Delivered from the event loop the caller enters next, so that the box
    // it shows is in front by then.
    std::vector<std::shared_ptr<QEvent>> events(
        std::make_move_iterator(m_events.begin()), std::make_move_iterator(m_events.end()));
    m_events.clear();
    QMetaObject::invokeMethod(qApp, [events] { deliver(events); }, Qt::QueuedConnection);
}

bool THeldInput::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    // A shortcut is taken by its key press once the widget in focus lets it
    // go: claiming the key keeps it from acting, and the press is held.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (!isHeld(event->type()))
        return false;
    // Taken here, the event goes on to no parent: each is held once.
    m_events.emplace_back(event->clone());
    return true;
}

THeldInput::TPause::TPause(THeldInput &held)
    : m_held(held)
{
    m_held.release();
}

THeldInput::TPause::~TPause()
{
    m_held.hold();
}
