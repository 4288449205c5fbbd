// The animation control on the program's own clip and on files it cannot
// play.
#include "platform/animate/Animate.h"
#include "platform/core/SysUtils.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The clip is looked up beside the test executable, and SetUp opens it from there.
QString ClipFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/com.avi");
}

// Polls in 5 ms slices for up to 5 s; qWait keeps the event loop running, so playback can advance
// meanwhile. The state is read once more after the loop, so a clip that stops right at the
// deadline still counts as stopped.
bool WaitUntilInactive(const TAnimate &animate)
{
    QDeadlineTimer deadline(5000);
    while (animate.Active() && !deadline.hasExpired())
        QTest::qWait(5);
    return !animate.Active();
}

// Every test starts with the clip already open in a shown window. The control is a child of
// m_window and goes with it, so nothing here deletes m_animate.
class AnimateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_window.resize(297, 73);
        m_animate = new TAnimate(&m_window);
        m_animate->resize(297, 73);
        m_window.show();
        m_animate->SetFileName(ClipFile());
    }

    QWidget m_window;
    TAnimate *m_animate = nullptr;
};

TEST_F(AnimateTest, ClipOpensOnItsFirstFrameWithTheDefaults)
{
    // An assertion, because the checks below ask for frames up to 30.
    ASSERT_GE(m_animate->FrameCount(), 30);
    EXPECT_EQ(m_animate->CurrentFrame(), 1);
    EXPECT_FALSE(m_animate->Active());
    EXPECT_EQ(m_animate->StartFrame(), 1);
    EXPECT_EQ(m_animate->StopFrame(), m_animate->FrameCount());
    EXPECT_EQ(m_animate->Repetitions(), 0);
    EXPECT_TRUE(m_animate->Center());
    EXPECT_TRUE(m_animate->Transparent());
    EXPECT_EQ(m_animate->FrameInterval(), 100);

    const QImage first = m_animate->Frame(1);
    EXPECT_EQ(first.size(), QSize(240, 60));
    // Searching and found pictures differ, and so do the frames of each.
    EXPECT_NE(first, m_animate->Frame(2));
    EXPECT_NE(m_animate->Frame(14), m_animate->Frame(15));
    EXPECT_NE(m_animate->Frame(15), m_animate->Frame(30));
    EXPECT_TRUE(m_animate->Frame(0).isNull());
    // Frames count from 1. With at least 30 frames established above, a null picture for 31 pins
    // the clip at exactly 30.
    EXPECT_TRUE(m_animate->Frame(31).isNull());
}

TEST_F(AnimateTest, PlayRequestsAcceptedOrRefused)
{
    // start and stop are the range expected after the call: the requested one if accepted, the
    // whole clip's 1 to 30 if refused.
    struct Case
    {
        int from, to, count;
        bool accepted;
        int start, stop;
    };
    const Case cases[] = {
        { 1, 14, 0, true, 1, 14 },
        { 0, 14, 0, true, 1, 14 }, // frame 0 starts on the first frame
        { 15, 30, 1, true, 15, 30 },
        { 30, 30, 1, true, 30, 30 },
        { 15, 31, 1, false, 1, 30 }, // beyond the clip's end
        { 20, 15, 1, false, 1, 30 }, // backwards
        { 1, 0, 1, false, 1, 30 },
        { 1, 14, -1, false, 1, 30 },
    };
    for (const Case &c : cases) {
        // Opening the clip afresh gives each round the full range again. Otherwise the refused
        // 15..31 would be judged after the 30..30 range of the round before.
        m_animate->SetFileName(ClipFile());
        m_animate->Play(c.from, c.to, c.count);
        EXPECT_EQ(m_animate->Active(), c.accepted) << c.from << ".." << c.to << " x" << c.count;
        EXPECT_EQ(m_animate->StartFrame(), c.start) << c.from << ".." << c.to;
        EXPECT_EQ(m_animate->StopFrame(), c.stop) << c.from << ".." << c.to;
        if (c.accepted) {
            EXPECT_EQ(m_animate->CurrentFrame(), c.start);
        }
    }
}

TEST_F(AnimateTest, FallbackLoopsTheWholeClip)
{
    // Frame 99 lies beyond the clip, so this request is refused and SetActive then has only the
    // defaults to play: all 30 frames, without a count.
    m_animate->Play(15, 99, 1);
    ASSERT_FALSE(m_animate->Active());
    ASSERT_TRUE(m_animate->SetActive(true));
    // Runs past the end of the clip and starts over at frame 1.
    int highest = 0;
    bool wrapped = false;
    // One pass takes about 3 s at 100 ms a frame, so 8 s leaves room for the wrap.
    QDeadlineTimer deadline(8000);
    while (!wrapped && !deadline.hasExpired()) {
        QTest::qWait(5);
        const int frame = m_animate->CurrentFrame();
        // A frame below the highest one seen so far can only mean that playback started over.
        if (frame < highest)
            wrapped = true;
        highest = std::max(highest, frame);
    }
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(highest, 30);
    EXPECT_TRUE(m_animate->Active());
}

TEST_F(AnimateTest, CountedPlayRestsOnItsLastFrameAndStopShowsTheStartFrame)
{
    // Two passes over four frames are eight frames, about 0.8 s, well within the wait.
    m_animate->Play(27, 30, 2);
    ASSERT_TRUE(m_animate->Active());
    ASSERT_TRUE(WaitUntilInactive(*m_animate));
    EXPECT_EQ(m_animate->CurrentFrame(), 30);

    m_animate->Play(3, 14, 0);
    QDeadlineTimer deadline(5000);
    // Playback must have left frame 3 first, or the return to it on Stop would not show.
    while (m_animate->CurrentFrame() < 6 && !deadline.hasExpired())
        QTest::qWait(5);
    m_animate->Stop();
    EXPECT_FALSE(m_animate->Active());
    EXPECT_EQ(m_animate->CurrentFrame(), 3);
    // More than two frame intervals: a timer still running would have moved the picture by now.
    QTest::qWait(250);
    EXPECT_EQ(m_animate->CurrentFrame(), 3);
}

TEST_F(AnimateTest, ClipThatCannotBeOpenedRaisesAndLeavesNoClip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("com.avi"));
    const QString garbage = dir.filePath(QStringLiteral("garbage.avi"));
    const QString truncated = dir.filePath(QStringLiteral("truncated.avi"));
    {
        // The inner blocks close the files, so their bytes are on disk before the control opens
        // them.
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    {
        QFile source(ClipFile());
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QFile file(truncated);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The headers and no frame at all.
        file.write(source.read(1200));
    }
    for (const QString &name : { missing, garbage, truncated }) {
        m_animate->SetFileName(ClipFile());
        // The clip is playing when the bad file is set, so the failed opening must also end a
        // running playback.
        m_animate->Play(1, 14, 0);
        try {
            m_animate->SetFileName(name);
            ADD_FAILURE() << "opened " << name.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message, QStringLiteral("Cannot open AVI"));
        }
        EXPECT_EQ(m_animate->FrameCount(), 0) << name.toStdString();
        EXPECT_EQ(m_animate->CurrentFrame(), 0);
        EXPECT_FALSE(m_animate->Active());
        // With no clip open, activation reports false and even a one-frame request is refused.
        EXPECT_FALSE(m_animate->SetActive(true));
        m_animate->Play(1, 1, 1);
        EXPECT_FALSE(m_animate->Active());
    }
}

} // namespace
