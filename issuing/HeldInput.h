// What the operator types and clicks while a card is under way is held, and
// delivered once it is done, to whatever is in front then (the result box,
// say): the window behaves as if frozen by its write, yet keeps painting.
// Nothing typed meanwhile reaches the window's fields, buttons or
// shortcuts, so no second card, port change or panel can start in the
// middle of a card.
#pragma once

#include <QObject>

#include <memory>
#include <vector>

class QEvent;

class THeldInput : public QObject
{
public:
    // Holds the application's key presses and mouse clicks from now on.
    THeldInput();
    // Stops holding; what was held is delivered once the caller's thread
    // is back in an event loop (the box the caller shows next).
    ~THeldInput() override;
    THeldInput(const THeldInput &) = delete;
    THeldInput &operator=(const THeldInput &) = delete;

    // While the operator is asked something: what was held so far goes to
    // the question, and nothing is held until the pause ends.
    class TPause
    {
    public:
        explicit TPause(THeldInput &held);
        ~TPause();
        TPause(const TPause &) = delete;
        TPause &operator=(const TPause &) = delete;

    private:
        THeldInput &m_held;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hold();
    void release();

    bool m_holding = false;
    std::vector<std::unique_ptr<QEvent>> m_events;
};
