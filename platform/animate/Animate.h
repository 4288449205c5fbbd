// An animation control for AVI clips: opens a clip, shows a frame, plays a
// range of frames a number of times. Any clip that FFmpeg decodes will do;
// the classic ones are uncompressed or RLE8 with a palette.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

class QTimer;

class TAnimate : public QWidget
{
    Q_OBJECT
public:
    explicit TAnimate(QWidget *parent);

    // Opens the clip at once and shows its first frame. Start frame 1, stop
    // frame the last one, repetition count 0 (endless). An empty name closes
    // the clip. A clip that cannot be opened or decoded raises Exception
    // "Cannot open AVI" and leaves the control without a clip.
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &fileName);

    // Frames are counted from 1. A play request for a frame 0 start is taken
    // as a start on frame 1, so "from 0" and "from 1" play alike.
    int FrameCount() const { return static_cast<int>(m_frames.size()); }
    int StartFrame() const { return m_startFrame; }
    int StopFrame() const { return m_stopFrame; }
    int Repetitions() const { return m_repetitions; }
    // Set what the next activation plays; a frame outside the clip, or a
    // negative count, leaves the setting as it was.
    void SetStartFrame(int frame);
    void SetStopFrame(int frame);
    void SetRepetitions(int count);
    // The frame on show, 0 without a clip.
    int CurrentFrame() const { return m_current; }

    // Sets the start frame, stop frame and repetition count (0: endlessly)
    // and makes the control active, starting over from an earlier request.
    // Refused, the control left as it was, without a clip, when toFrame lies
    // beyond the clip's end, fromFrame after toFrame or count is negative.
    // After count runs the control rests on its stop frame, inactive.
    void Play(int fromFrame, int toFrame, int count);

    // Active while a play runs. Making it active plays from the start frame
    // to the stop frame with the repetition count; false when there is no
    // clip. Making it inactive is Stop.
    bool Active() const { return m_active; }
    bool SetActive(bool active);

    // Ends a play and shows the start frame.
    void Stop();

    // The clip is drawn centred; with Transparent the colour of its top left
    // pixel lets the background show through.
    bool Center() const { return m_center; }
    void SetCenter(bool center);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);

    // Milliseconds from one frame to the next, from the clip's frame rate.
    int FrameInterval() const { return m_frameInterval; }

    // The picture of frame 1..FrameCount(), as decoded.
    QImage Frame(int frame) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFrame(int frame);
    void nextFrame();
    void rebuildMasks();

    QString m_fileName;
    std::vector<QImage> m_frames;
    std::vector<QImage> m_shown; // the frames as drawn, transparency applied
    QTimer *m_timer = nullptr;
    int m_frameInterval = 100;
    int m_startFrame = 1;
    int m_stopFrame = 0;
    int m_repetitions = 0;
    int m_runsDone = 0;
    int m_current = 0;
    bool m_active = false;
    bool m_center = true;
    bool m_transparent = true;
};
