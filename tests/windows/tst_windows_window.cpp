// The main window on Windows, on Qt's offscreen platform under Wine.
#include "issuing/Main.h"
#include "platform/core/Dialogs.h"
#include "shared/LinkedDevices.h"
#include "shared/sharevar.h"

#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(WindowsWindow, MainWindowShowsWithItsButtons)
{
    AppPath = QCoreApplication::applicationDirPath();
    // A box would wait for a click that never comes: each is answered at once.
    QStringList boxes;
    SetMessageBoxHook([&boxes](const TMessageBoxCall &call) {
        boxes << call.Text;
        return IDOK;
    });
    TFrmMain form(ProcessContext(LinkedDevices()));
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    QStringList captions;
    for (const QPushButton *button : form.findChildren<QPushButton *>())
        captions << button->text();
    EXPECT_TRUE(captions.contains(QStringLiteral("写卡")));
    EXPECT_TRUE(captions.contains(QStringLiteral("打开通讯口")));
    SetMessageBoxHook({});
}

} // namespace
