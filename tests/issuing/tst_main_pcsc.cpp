// The main window on a PC/SC reader whose pcscd and card stop answering: the
// real reader library against the virtual PC/SC reader, the window's event
// loop watched while 写卡 waits.
#include "EventLoopProbe.h"

#include "WaitUntilIdle.h"
#include "issuing/Main.h"
#include "journal/Journal.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/LinkedDevices.h"
#include "shared/sharevar.h"
#include "tests/fixtures/PcscFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t kPort = 3; // COM4

TEST(MainWindowOnPcsc, PcscdAndTheCardStoppedEndTheWriteInBoundedTimeWhileTheWindowRuns)
{
    vcard::PcscFixture *reader = nullptr;
    try {
        reader = &vcard::PcscFixture::Shared();
    } catch (const vcard::Unavailable &why) {
        GTEST_SKIP() << why.what() << "; " << vcard::kHowToRun;
    }
    reader->Reset();
    reader->MapPort(kPort);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppPath = dir.path();
    ActiveIniFile.clear();
    JournalConfig = {};
    ReaderInfo.CommPort = kPort;
    ReaderInfo.Baud = 115200;
    ReaderInfo.ReaderHandle = 0;
    std::vector<QString> boxes;
    SetMessageBoxHook([&boxes](const TMessageBoxCall &call) {
        boxes.push_back(call.Text);
        return IDOK;
    });
    TFrmMain *form = NewForm<TFrmMain>(ProcessContext(LinkedDevices()));
    form->show();
    boxes.clear(); // no key file here: its box at show
    PressPort(form);
    ASSERT_GT(ReaderInfo.ReaderHandle.load(), 0);

    reader->Freeze();
    EventLoopProbe probe;
    PressWrite(form);
    probe.Stop();
    probe.Print("pcscd and the virtual card stopped (SIGSTOP)");
    reader->Thaw();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("没找到IC卡！！"));
    EXPECT_GE(probe.TotalMs(), 2500); // the fault held: the call waited for the library's limit
    EXPECT_LT(probe.TotalMs(), 6000);
    EXPECT_LT(probe.LongestGapMs(), 1000);
    EXPECT_TRUE(probe.SawBusyCursor());
    // Nothing reached the journal: no card was found.
    EXPECT_TRUE(TCardJournal(JournalConnectionString(JournalConfig, AppPath)).Rows().empty());

    PressPort(form); // closed; the reader is given up until opened again
    EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    SetMessageBoxHook({});
    delete form;
    JournalConfig.Enabled = false;
    RunJournal();
    JournalConfig = {};
}

} // namespace
