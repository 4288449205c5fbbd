// The building blocks of the skinned frame: panels and pictures that their
// parent places by alignment, and the self-sizing caption label.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <functional>

// Where a part sits in its parent. A layout pass places the top-aligned parts
// first, then the bottom-, left- and right-aligned ones between them; the
// client-aligned part fills what is left. alNone parts keep their own place.
enum class TFrameAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// A panel or picture of the frame.
class TFramePart : public QWidget
{
    Q_OBJECT
public:
    explicit TFramePart(QWidget *parent);

    TFrameAlign Align() const { return m_align; }
    // Realigns the parent, as showing or hiding the part does.
    void SetAlign(TFrameAlign align);

    // Asked each time a layout pass applies a size to the part, also when the
    // size stays the same; may change the proposed size or refuse it.
    std::function<void(QObject *Sender, int &NewWidth, int &NewHeight, bool &Resize)> OnCanResize;

    void setVisible(bool visible) override;

private:
    TFrameAlign m_align = TFrameAlign::alNone;
};

// One layout pass over the aligned parts among parent's children (hidden parts
// take no room); panels placed in it are laid out in turn. Parts of one
// alignment are taken in the order of their current position, outermost first:
// a part made right-aligned beside another keeps to the side it lies on.
void AlignFrameParts(QWidget *parent);

// A panel without bevel in one solid colour.
class TFramePanel : public TFramePart
{
    Q_OBJECT
public:
    explicit TFramePanel(QWidget *parent);

    void SetColor(const QColor &color);
};

// A picture, drawn at its natural size from the top-left corner or stretched
// over the whole part.
class TFrameImage : public TFramePart
{
    Q_OBJECT
public:
    explicit TFrameImage(QWidget *parent);

    const QPixmap &Picture() const { return m_picture; }
    // With AutoSize on, the part takes the picture's size.
    void SetPicture(const QPixmap &picture);

    bool Stretch() const { return m_stretch; }
    void SetStretch(bool stretch);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

signals:
    // A press and release of the left button within the picture.
    void Click();
    // Every mouse move while a button is held, with the buttons held, the
    // point in the picture's coordinates and on the screen.
    void MouseMove(Qt::MouseButtons buttons, const QPoint &pos, const QPoint &globalPos);
    void MouseDown(Qt::MouseButton button);
    void MouseUp(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_picture;
    bool m_stretch = false;
    bool m_autoSize = false;
    bool m_pressed = false;
};

// A transparent label that sizes itself to its text whenever its text or font
// changes.
class TFrameLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TFrameLabel(QWidget *parent);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);

signals:
    void DblClick();

protected:
    void changeEvent(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void fitToText();
};
