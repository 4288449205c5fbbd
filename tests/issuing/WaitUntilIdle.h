// 写卡 and the port's button end on their own after the click returns: the
// card is issued, the port opened or closed, on a worker and the window's
// thread is free meanwhile. These wait in the test's own event loop for the
// end (TFrmMain::Idle).
#pragma once

#include "issuing/Main.h"
#include "platform/widgets/StdCtrls.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

// Until the card or port under way is done with; at once when none is.
// One that never ends fails the test instead of hanging it.
inline void WaitUntilIdle(TFrmMain *form)
{
    if (!form->Busy())
        return;
    QEventLoop loop;
    QObject::connect(form, &TFrmMain::Idle, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    bool gaveUp = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    guard.start(120000);
    loop.exec();
    EXPECT_FALSE(gaveUp) << "the window stayed busy";
}

// Presses 写卡 and waits for its end.
inline void PressWrite(TFrmMain *form)
{
    form->btn_write->click();
    WaitUntilIdle(form);
}

// Presses the port's button and waits for its end.
inline void PressPort(TFrmMain *form)
{
    form->Button1->click();
    WaitUntilIdle(form);
}
