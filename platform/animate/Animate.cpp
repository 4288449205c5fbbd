/*
 * Plays a clip from pictures decoded in advance, so that playing just moves a frame number on a
 * timer. SetFileName fills m_frames, rebuildMasks derives the parallel list m_shown from it, and
 * paintEvent draws the entry that m_current selects. Play checks and stores a range, then hands
 * over to SetActive, after which each timer tick runs nextFrame. The lists are indexed from 0,
 * while m_current and the range count from 1, with 0 for no clip.
 */
#include "platform/animate/Animate.h"

#include "platform/animate/AviDecoder.h"
#include "platform/core/SysUtils.h"

#include <QPainter>
#include <QTimer>

TAnimate::TAnimate(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TAnimate::nextFrame);
}

void TAnimate::SetFileName(const QString &fileName)
{
    // The timer stops before the lists are emptied, and all clip state is reset before decoding,
    // so a failed open leaves no remains of the earlier clip.
    Stop();
    m_fileName.clear();
    m_frames.clear();
    m_shown.clear();
    m_current = 0;
    m_startFrame = 1;
    m_stopFrame = 0;
    m_repetitions = 0;
    if (fileName.isEmpty()) {
        update();
        return;
    }
    std::optional<TDecodedClip> clip = DecodeClip(fileName);
    if (!clip) {
        update();
        throw Exception(QStringLiteral("Cannot open AVI"));
    }
    m_fileName = fileName;
    m_frames = std::move(clip->frames);
    m_frameInterval = clip->frameIntervalMs;
    m_stopFrame = FrameCount();
    rebuildMasks();
    showFrame(1);
}

void TAnimate::Play(int fromFrame, int toFrame, int count)
{
    if (m_frames.empty() || toFrame > FrameCount() || toFrame < 1 || count < 0)
        return;
    // Frames are counted from 1; a start on frame 0 is a start on the first.
    if (fromFrame < 1)
        fromFrame = 1;
    if (fromFrame > toFrame)
        return;
    m_startFrame = fromFrame;
    m_stopFrame = toFrame;
    m_repetitions = count;
    SetActive(true);
}

void TAnimate::SetStartFrame(int frame)
{
    if (frame >= 1 && frame <= FrameCount())
        m_startFrame = frame;
}

void TAnimate::SetStopFrame(int frame)
{
    if (frame >= 1 && frame <= FrameCount())
        m_stopFrame = frame;
}

void TAnimate::SetRepetitions(int count)
{
    if (count >= 0)
        m_repetitions = count;
}

bool TAnimate::SetActive(bool active)
{
    if (!active) {
        Stop();
        return true;
    }
    if (m_frames.empty())
        return false;
    m_active = true;
    m_runsDone = 0;
    showFrame(m_startFrame);
    m_timer->start(m_frameInterval);
    return true;
}

void TAnimate::Stop()
{
    m_timer->stop();
    m_active = false;
    if (!m_frames.empty())
        showFrame(m_startFrame);
}

void TAnimate::nextFrame()
{
    // With frames 1 to 5 and a count of 2, SetActive shows frame 1 and four ticks bring 2 to 5.
    // The fifth tick counts the first run and goes back to 1; the tenth makes m_runsDone 2 and
    // ends the play.
    if (m_current < m_stopFrame) {
        showFrame(m_current + 1);
        return;
    }
    ++m_runsDone;
    if (m_repetitions != 0 && m_runsDone >= m_repetitions) {
        // Rests on the stop frame, the last one shown.
        m_timer->stop();
        m_active = false;
        return;
    }
    showFrame(m_startFrame);
}

void TAnimate::showFrame(int frame)
{
    m_current = frame;
    // Painted at once, so a frame asked for shows even while the caller
    // holds the user-interface thread.
    if (isVisible())
        repaint();
}

QImage TAnimate::Frame(int frame) const
{
    if (frame < 1 || frame > FrameCount())
        return {};
    return m_frames[static_cast<size_t>(frame - 1)];
}

void TAnimate::SetCenter(bool center)
{
    m_center = center;
    update();
}

void TAnimate::SetTransparent(bool transparent)
{
    m_transparent = transparent;
    rebuildMasks();
    update();
}

void TAnimate::rebuildMasks()
{
    m_shown.clear();
    for (const QImage &frame : m_frames) {
        if (!m_transparent) {
            m_shown.push_back(frame);
            continue;
        }
        // The conversion yields a separate image, so m_frames keeps the decoded picture for Frame
        // and for a later rebuild. The key colour comes from each frame's own corner; matches,
        // compared without alpha, become 0, which is fully transparent.
        QImage see = frame.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = frame.pixel(0, 0);
        for (int y = 0; y < see.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(see.scanLine(y));
            for (int x = 0; x < see.width(); ++x)
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
        }
        m_shown.push_back(std::move(see));
    }
}

void TAnimate::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (m_current < 1 || m_current > static_cast<int>(m_shown.size()))
        return;
    const QImage &picture = m_shown[static_cast<size_t>(m_current - 1)];
    QPoint at(0, 0);
    // A picture larger than the control gets a negative offset and is cropped about equally on
    // both sides.
    if (m_center)
        at = QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2);
    QPainter painter(this);
    painter.drawImage(at, picture);
}
