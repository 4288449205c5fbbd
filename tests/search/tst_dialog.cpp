// The search dialog offscreen, driven through its own modal run, against the
// stand-in reader library.
#include "FakeReader.h"
#include "SearchState.h"

#include "platform/animate/Animate.h"
#include "platform/core/Dialogs.h"
#include "platform/core/IniFiles.h"
#include "platform/thread/Thread.h"
#include "platform/widgets/Buttons.h"
#include "search/SearchReader.h"
#include "search/SearchStatus.h"
#include "shared/sharevar.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Handles events until done() holds or timeoutMs have passed.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with no
    // time left. Once the deadline has passed, the result is false without a further test.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The wait has to run the event loop: the dialog's timer and animation live on this
        // thread, and a plain sleep would keep the awaited state from coming about.
        QTest::qWait(5);
    }
    return true;
}

QString StatusText(TFrmSearchReader *dialog)
{
    return dialog->StatusBar1->currentMessage();
}

// Gives a test its own program directory, settings and fake ports, and runs the dialog against
// them. The worker, its flags and the reader data are globals, so they are put back both before
// and after a test.
class SearchDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once and the test body is skipped, but TearDown
        // still runs. It copes with that because m_owner starts as null.
        ASSERT_TRUE(m_dir.isValid());
        // Comes before Reader.Reset so that a worker left over from earlier has ended and can no
        // longer add entries to the emptied log.
        ASSERT_TRUE(ResetSearchState());
        Reader.Reset();
        // The values set here and on the next line reappear in the fake's log, for example as
        // "probe(2,9600)=102" and "beep(102,20)".
        ReaderInfo.Baud = 9600;
        BeepOk = 20;
        AppPath = m_dir.path();
        // With no file in use, the found port is expected in SettingsFile(); the KeyFile case
        // below sets this name to send it elsewhere.
        ActiveIniFile.clear();
        // The build puts the clip beside the programs, as in the program directory.
        const QString clip = QCoreApplication::applicationDirPath() + QStringLiteral("/com.avi");
        ASSERT_TRUE(QFile::copy(clip, ClipFile())) << clip.toStdString();
        // Records message boxes and answers them with IDOK, so a test runs on without a user. The
        // hook captures this fixture, so TearDown has to remove it before the fixture goes.
        SetMessageBoxHook([this](const TMessageBoxCall &call) {
            m_boxes.push_back(call);
            return IDOK;
        });
        m_owner = new TForm(nullptr);
        m_owner->setGeometry(200, 150, 640, 420);
        m_owner->show();
    }

    void TearDown() override
    {
        // The stop is set before the release: a held worker then ends after its current probe.
        // Released first, it could go on to the next port. Only after both can ResetSearchState
        // wait for it with success.
        StopSearch.store(true);
        Reader.Release();
        EXPECT_TRUE(ResetSearchState());
        SetMessageBoxHook({});
        delete m_owner;
        // Deletions put off with deleteLater are not carried out by ordinary event handling
        // outside the loop that asked for them, so they are delivered explicitly here, before the
        // next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString ClipFile() const { return m_dir.filePath(QStringLiteral("com.avi")); }
    QString SettingsFile() const { return m_dir.filePath(QStringLiteral("KelvoConfig.ini")); }

    // Opens a dialog the way the main window does and runs it modally;
    // drive runs inside the modal run, once the dialog is shown.
    int RunDialog(const std::function<void(TFrmSearchReader *)> &drive)
    {
        // The zero timer is queued before ShowModal and fires once the modal loop runs. ShowModal
        // blocks until the dialog closes, so drive has to close it, by the exit button or an
        // accepted close.
        FrmSearchReader = NewForm<TFrmSearchReader>(m_owner);
        m_dialog = FrmSearchReader;
        QTimer::singleShot(0, m_owner, [this, drive] {
            if (m_dialog)
                drive(m_dialog);
        });
        return FrmSearchReader->ShowModal();
    }

    // The dialog frees itself from the message loop after closing.
    bool DialogDestroyed()
    {
        // RunDialog returns with the closed dialog still allocated, which lets a test read its
        // widgets afterwards. This call delivers the pending deletion; m_dialog is a QPointer and
        // turns null by itself when the object goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_dialog.isNull();
    }

    QTemporaryDir m_dir;
    TForm *m_owner = nullptr;
    QPointer<TFrmSearchReader> m_dialog;
    std::vector<TMessageBoxCall> m_boxes;
};

// Ports are counted from zero inside the program and from one in the texts: port 2 is shown as
// COM3. This needs no dialog, hence no fixture.
TEST(SearchStatus, PortsAreShownCountedFromOne)
{
    struct Case
    {
        int32_t port;
        const char *searching;
        const char *found;
    };
    const Case cases[] = {
        { 0, "正在检测COM1口...", "COM1口检测到读卡设备！" },
        { 2, "正在检测COM3口...", "COM3口检测到读卡设备！" },
        { 6, "正在检测COM7口...", "COM7口检测到读卡设备！" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SearchingText(c.port), QString::fromUtf8(c.searching)) << c.port;
        EXPECT_EQ(FoundText(c.port), QString::fromUtf8(c.found)) << c.port;
    }
}

TEST_F(SearchDialogTest, LooksAsDesignedAndCentresOnTheMainWindow)
{
    const int result = RunDialog([this](TFrmSearchReader *dialog) {
        EXPECT_EQ(dialog->Caption(), QStringLiteral("检测IC读卡设置"));
        EXPECT_EQ(dialog->ClientWidth(), 297);
        EXPECT_EQ(dialog->ClientHeight(), 125);
        EXPECT_TRUE(dialog->IsModal());
        // Adds the horizontal and vertical distance between the two centres, so an offset of 2 by
        // 2 pixels still passes and 3 by 2 does not.
        EXPECT_LE((dialog->frameGeometry().center() - m_owner->frameGeometry().center()).manhattanLength(), 4);
        EXPECT_EQ(dialog->BitBtn1->Caption(), QStringLiteral("退出[&X]"));
        EXPECT_EQ(dialog->BitBtn1->geometry(), QRect(104, 96, 75, 25));
        EXPECT_EQ(dialog->BitBtn1->font().family(), InstalledFamily(QStringLiteral("宋体")));
        EXPECT_EQ(dialog->BitBtn1->font().pixelSize(), 13);
        // The heights add up: the animation's 73 and the status bar's 19 fill the panel's 92, and
        // the button from 96 to 121 fits in the client height of 125.
        EXPECT_EQ(dialog->Panel1->geometry(), QRect(0, 0, 297, 92));
        EXPECT_EQ(dialog->Animate1->geometry(), QRect(0, 0, 297, 73));
        EXPECT_EQ(dialog->StatusBar1->geometry(), QRect(0, 73, 297, 19));
        EXPECT_EQ(dialog->Timer1->interval(), 500);
        dialog->BitBtn1->click();
    });
    EXPECT_EQ(result, mrNo);
}

TEST_F(SearchDialogTest, SearchingRefusesTheCloseBoxAndExitStopsTheWorker)
{
    RunDialog([this](TFrmSearchReader *dialog) {
        // Nothing in the status bar until the first tick.
        EXPECT_TRUE(StatusText(dialog).isEmpty());
        EXPECT_TRUE(dialog->Timer1->isActive());
        EXPECT_TRUE(dialog->Animate1->Active());
        // The searching loop: frames 1 to 14, endlessly.
        EXPECT_EQ(dialog->Animate1->StartFrame(), 1);
        EXPECT_EQ(dialog->Animate1->StopFrame(), 14);
        EXPECT_EQ(dialog->Animate1->Repetitions(), 0);
        ASSERT_TRUE(WaitFor([&] { return !StatusText(dialog).isEmpty(); }));
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^正在检测COM[1-7]口\\.\\.\\.$")).match(StatusText(dialog)).hasMatch())
            << StatusText(dialog).toStdString();
        // Two full passes over the ports, all missing here, show that the worker keeps cycling
        // when nothing is found, rather than ending after one pass.
        ASSERT_TRUE(Reader.WaitForInits(2 * SearchPortCount));

        // StopSearch is still false, so the close must be refused. The short wait afterwards gives
        // a wrongly accepted close the chance to hide or free the dialog before the checks.
        dialog->close();
        QTest::qWait(20);
        ASSERT_FALSE(m_dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->IsModal());

        dialog->BitBtn1->click();
    });
    ASSERT_FALSE(m_dialog.isNull());
    EXPECT_FALSE(m_dialog->isVisible());
    EXPECT_EQ(StatusText(m_dialog), QStringLiteral("正在关闭通讯口检测..."));
    EXPECT_FALSE(m_dialog->Timer1->isActive());
    EXPECT_FALSE(m_dialog->Animate1->Active());
    EXPECT_TRUE(StopSearch.load());
    // The dialog has given up its share of the block even though the worker may still be running;
    // the worker is waited for only further down.
    EXPECT_EQ(StatusBuffer, nullptr);
    EXPECT_TRUE(DialogDestroyed());
    EXPECT_EQ(FrmSearchReader, nullptr);

    // The worker can outlive the dialog. Until it has ended, another probe could still change
    // CommPort and the fake's list, and the comparison below would not be stable.
    ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 5000));
    EXPECT_FALSE(ReaderFound.load());
    EXPECT_FALSE(QFile::exists(SettingsFile()));
    // The port probed last stays in memory for the main window.
    EXPECT_EQ(ReaderInfo.CommPort.load(), Reader.Inits().back());
}

struct FoundCase
{
    const char *name;
    bool keyFileLoaded;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// FoundCase. Failure messages then show the case's name instead of its raw bytes.
void PrintTo(const FoundCase &c, std::ostream *out)
{
    *out << c.name;
}

class SearchDialogFound : public SearchDialogTest, public ::testing::WithParamInterface<FoundCase>
{
};

TEST_P(SearchDialogFound, ReaderOnCom3IsShownAndSavedInTheFileInUse)
{
    const QString keyFile = m_dir.filePath(QStringLiteral("key.dtu"));
    // Writing an unrelated entry creates the key file first, and naming it in ActiveIniFile makes
    // it the file in use. The port must then go there and no settings file may appear.
    if (GetParam().keyFileLoaded) {
        TIniFile(keyFile).WriteString(QStringLiteral("CUSTOMERINF"), QStringLiteral("Sector"), QStringLiteral("5"));
        ActiveIniFile = keyFile;
    }
    // Port 1 opens but its reader does not answer, so the search has to move past an open that
    // succeeded before it reaches port 2.
    Reader.SetPort(1, PortKind::Silent);
    Reader.SetPort(2, PortKind::Reader);
    RunDialog([this](TFrmSearchReader *dialog) {
        ASSERT_TRUE(WaitFor([&] { return StatusText(dialog) == QStringLiteral("COM3口检测到读卡设备！"); }));
        EXPECT_FALSE(dialog->Timer1->isActive());
        // The closing series ends on the clip's frame 30.
        ASSERT_TRUE(WaitFor([&] { return !dialog->Animate1->Active(); }));
        EXPECT_EQ(dialog->Animate1->CurrentFrame(), 30);
        EXPECT_TRUE(dialog->isVisible());

        // Found, but StopSearch is still false: the close box is refused.
        dialog->close();
        QTest::qWait(20);
        ASSERT_FALSE(m_dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(StatusText(dialog), QStringLiteral("COM3口检测到读卡设备！"));
        dialog->BitBtn1->click();
    });
    EXPECT_TRUE(DialogDestroyed());
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);

    const QString written = GetParam().keyFileLoaded ? keyFile : SettingsFile();
    // The saved number is the zero-based port, so the reader shown as COM3 is stored as "2".
    EXPECT_EQ(TIniFile(written).ReadString(QStringLiteral("communication"), QStringLiteral("CommPort"), QString()),
        QStringLiteral("2"));
    if (GetParam().keyFileLoaded) {
        EXPECT_FALSE(QFile::exists(SettingsFile()));
    }

    const std::vector<std::string> log = Reader.Log();
    // Handle 102 is FakeHandle(2), that is 100 + 2, and 20 is BeepOk from SetUp. The count of one
    // shows that the find was signalled once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "beep(102,20)"), 1);
}

INSTANTIATE_TEST_SUITE_P(Dialog, SearchDialogFound,
    ::testing::Values(FoundCase { "SettingsFile", false }, FoundCase { "KeyFile", true }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SearchDialogTest, PortThatCannotBeSavedIsReportedAndStillShown)
{
    // A folder where the settings file should be: the write fails.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("KelvoConfig.ini")));
    Reader.SetPort(2, PortKind::Reader);
    RunDialog([this](TFrmSearchReader *dialog) {
        ASSERT_TRUE(WaitFor([&] { return StatusText(dialog) == QStringLiteral("COM3口检测到读卡设备！"); }));
        dialog->BitBtn1->click();
    });
    // Just the last box is examined, so boxes shown before it do not matter. The owner is compared
    // while the closed dialog still exists, before DialogDestroyed frees it.
    ASSERT_FALSE(m_boxes.empty());
    const TMessageBoxCall &last = m_boxes.back();
    EXPECT_EQ(last.Text, QStringLiteral("写注册文件失败！"));
    EXPECT_EQ(last.Caption, QStringLiteral("错误"));
    EXPECT_EQ(last.Owner.data(), m_dialog.data());
    EXPECT_EQ(ReaderInfo.CommPort.load(), 2);
    EXPECT_TRUE(DialogDestroyed());
}

TEST_F(SearchDialogTest, TickDueDuringExitStillSavesThePort)
{
    Reader.SetPort(2, PortKind::Reader);
    // Holding the probe lets a first tick show the searching text before the reader is found, so
    // the find falls between two ticks.
    Reader.HoldAt(2);
    RunDialog([this](TFrmSearchReader *dialog) {
        ASSERT_TRUE(WaitFor([&] { return !StatusText(dialog).isEmpty(); }));
        ASSERT_TRUE(Reader.WaitUntilHeld());
        Reader.Release();
        // This blocks the user-interface thread, so no tick can run meanwhile: the worker has
        // found the reader, but the dialog has not yet taken notice.
        ASSERT_TRUE(threads::WaitForThread(SearchThreadHandle, 5000));
        ASSERT_TRUE(ReaderFound.load());
        // Hold the user-interface thread until the next tick is due; the exit
        // handler then runs it while handling the waiting messages.
        while (dialog->Timer1->remainingTime() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dialog->BitBtn1->click();
    });
    ASSERT_FALSE(m_dialog.isNull());
    // The found text, not the closing text of a plain exit, shows that the due tick was handled
    // during the click and that its result was kept.
    EXPECT_EQ(StatusText(m_dialog), QStringLiteral("COM3口检测到读卡设备！"));
    EXPECT_EQ(
        TIniFile(SettingsFile()).ReadString(QStringLiteral("communication"), QStringLiteral("CommPort"), QString()),
        QStringLiteral("2"));
    EXPECT_FALSE(m_dialog->Timer1->isActive());
    EXPECT_TRUE(StopSearch.load());
    EXPECT_TRUE(DialogDestroyed());
}

TEST_F(SearchDialogTest, MissingClipOpensTheDialogWithoutAnimationWorkerOrTimer)
{
    ASSERT_TRUE(QFile::remove(ClipFile()));
    RunDialog([this](TFrmSearchReader *dialog) {
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].Text, QStringLiteral("Cannot open AVI."));
        EXPECT_EQ(m_boxes[0].Caption, Application->Title());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->IsModal());
        EXPECT_FALSE(dialog->Timer1->isActive());
        EXPECT_FALSE(dialog->Animate1->Active());
        EXPECT_NE(StatusBuffer, nullptr);
        // Longer than the timer's interval of 500 ms, so a timer running by mistake would have
        // ticked and filled the status bar.
        QTest::qWait(600);
        EXPECT_TRUE(StatusText(dialog).isEmpty());
        EXPECT_EQ(SearchThreadHandle, 0);
        EXPECT_TRUE(Reader.Inits().empty());
        // Nothing has set StopSearch in this run: the close box is refused.
        dialog->close();
        QTest::qWait(20);
        ASSERT_FALSE(m_dialog.isNull());
        EXPECT_TRUE(dialog->isVisible());
        dialog->BitBtn1->click();
    });
    EXPECT_TRUE(DialogDestroyed());
}

TEST_F(SearchDialogTest, ReopenedBeforeTheOldWorkerEndedStartsNoWorker)
{
    // The worker passes ports 0 to 2 and then waits inside the probe of port 3, which keeps it
    // alive after the first dialog has closed.
    Reader.HoldAt(3);
    RunDialog([](TFrmSearchReader *dialog) {
        ASSERT_TRUE(Reader.WaitUntilHeld());
        dialog->BitBtn1->click();
    });
    EXPECT_TRUE(DialogDestroyed());
    const THandle oldWorker = SearchThreadHandle;
    uint32_t code = 0;
    ASSERT_TRUE(threads::GetExitCodeThread(oldWorker, &code));
    // Proves the situation under test: closing the dialog did not wait for the worker, so the
    // second dialog opens while the old one still runs.
    ASSERT_EQ(code, threads::STILL_ACTIVE);

    const int result = RunDialog([this, oldWorker](TFrmSearchReader *dialog) {
        EXPECT_EQ(SearchThreadHandle, oldWorker);
        EXPECT_TRUE(StopSearch.load());
        // The port left in memory, counted from 1.
        ASSERT_TRUE(WaitFor([&] { return !StatusText(dialog).isEmpty(); }));
        // No new worker has touched CommPort, so it still holds 3, shown as COM4.
        EXPECT_EQ(StatusText(dialog), QStringLiteral("正在检测COM4口..."));
        // StopSearch is still set from the last dialog: the close box closes.
        dialog->close();
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(DialogDestroyed());

    // The worker is let go only now, after the second dialog has closed. StopSearch is still set,
    // so it finishes port 3 and ends, which leaves exactly four probes.
    Reader.Release();
    ASSERT_TRUE(threads::WaitForThread(oldWorker, 5000));
    // The old worker ended without probing again.
    EXPECT_EQ(Reader.Inits(), (std::vector<int32_t> { 0, 1, 2, 3 }));
}

class SearchDialogShortClip : public SearchDialogTest, public ::testing::WithParamInterface<int>
{
};

// Clips too short for the dialog's ranges: every refused request leaves the
// whole clip looping, not the range an earlier request set.
TEST_P(SearchDialogShortClip, RefusedRequestsLoopTheWholeClip)
{
    // The parameter is the clip's frame count and also picks the file: 10 is too short for the
    // searching range 1 to 14, while 20 holds that range but not the closing series ending at
    // frame 30.
    const int frames = GetParam();
    ASSERT_TRUE(QFile::remove(ClipFile()));
    const QString clip = QCoreApplication::applicationDirPath() + QStringLiteral("/com-%1.avi").arg(frames);
    ASSERT_TRUE(QFile::copy(clip, ClipFile())) << clip.toStdString();
    Reader.SetPort(2, PortKind::Reader);
    RunDialog([frames](TFrmSearchReader *dialog) {
        TAnimate *animate = dialog->Animate1;
        ASSERT_EQ(animate->FrameCount(), frames);
        // Searching: frames 1 to 14 where the clip has them.
        EXPECT_TRUE(animate->Active());
        EXPECT_EQ(animate->StartFrame(), 1);
        // With 10 frames the refused range leaves the whole clip, 1 to 10; with 20 the range is
        // accepted and stops at 14.
        EXPECT_EQ(animate->StopFrame(), std::min(frames, 14));
        EXPECT_EQ(animate->Repetitions(), 0);

        ASSERT_TRUE(WaitFor([&] { return StatusText(dialog) == QStringLiteral("COM3口检测到读卡设备！"); }));
        // The closing series has run: the whole clip loops without end.
        EXPECT_FALSE(dialog->Timer1->isActive());
        // Unlike the full clip, which comes to rest on frame 30, a short one keeps playing. For 20
        // frames the stop frame has to move from 14 to 20.
        EXPECT_TRUE(animate->Active());
        EXPECT_EQ(animate->StartFrame(), 1);
        EXPECT_EQ(animate->StopFrame(), frames);
        EXPECT_EQ(animate->Repetitions(), 0);
        // Seeing the last frame and then frame 1 again shows that playback really wraps around,
        // beyond what the range properties report.
        EXPECT_TRUE(WaitFor([&] { return animate->CurrentFrame() == frames; }));
        EXPECT_TRUE(WaitFor([&] { return animate->CurrentFrame() == 1; }));
        dialog->BitBtn1->click();
    });
    EXPECT_TRUE(DialogDestroyed());
}

INSTANTIATE_TEST_SUITE_P(Dialog, SearchDialogShortClip, ::testing::Values(10, 20));

} // namespace
