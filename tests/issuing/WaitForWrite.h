// 写卡 ends on its own after the click returns: the card is issued on a
// worker and the window's thread is free meanwhile. These wait in the
// test's own event loop for its end (TFrmMain::WriteEnded).
#pragma once

#include "issuing/Main.h"
#include "platform/widgets/StdCtrls.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

// Until the card under way is done with; at once when none is. A write
// that never ends fails the test instead of hanging it.
inline void WaitForWrite(TFrmMain *form)
{
    if (!form->Busy())
        return;
    QEventLoop loop;
    QObject::connect(form, &TFrmMain::WriteEnded, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    bool gaveUp = false;
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        gaveUp = true;
        loop.quit();
    });
    guard.start(120000);
    loop.exec();
    EXPECT_FALSE(gaveUp) << "写卡 did not end";
}

// Presses 写卡 and waits for its end.
inline void PressWrite(TFrmMain *form)
{
    form->btn_write->click();
    WaitForWrite(form);
}
