#include "frame/FrameParts.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

TFramePart::TFramePart(QWidget *parent)
    : QWidget(parent)
{
}

void TFramePart::SetAlign(TFrameAlign align)
{
    if (m_align == align)
        return;
    m_align = align;
    if (parentWidget())
        AlignFrameParts(parentWidget());
}

void TFramePart::setVisible(bool visible)
{
    const bool changed = isHidden() == visible;
    QWidget::setVisible(visible);
    if (changed && m_align != TFrameAlign::alNone && parentWidget())
        AlignFrameParts(parentWidget());
}

namespace {

// Applies one placement, asking the part first; true when the part moved or
// changed its size.
bool place(TFramePart *part, int left, int top, int width, int height)
{
    int newWidth = std::max(width, 0);
    int newHeight = std::max(height, 0);
    bool resize = true;
    if (part->OnCanResize)
        part->OnCanResize(part, newWidth, newHeight, resize);
    if (!resize)
        return false;
    const QRect target(left, top, newWidth, newHeight);
    if (part->geometry() == target)
        return false;
    part->setGeometry(target);
    return true;
}

bool alignOnce(QWidget *parent)
{
    std::vector<TFramePart *> parts;
    for (QObject *child : parent->children())
        if (auto *part = qobject_cast<TFramePart *>(child); part && !part->isHidden())
            parts.push_back(part);

    int left = 0, top = 0, right = parent->width(), bottom = parent->height();
    bool changed = false;
    auto take = [&](TFrameAlign align, auto outerFirst) {
        std::vector<TFramePart *> group;
        std::copy_if(parts.begin(), parts.end(), std::back_inserter(group),
            [align](TFramePart *p) { return p->Align() == align; });
        std::stable_sort(group.begin(), group.end(), outerFirst);
        for (TFramePart *p : group) {
            switch (align) {
            case TFrameAlign::alTop:
                changed |= place(p, left, top, right - left, p->height());
                top += p->height();
                break;
            case TFrameAlign::alBottom:
                changed |= place(p, left, bottom - p->height(), right - left, p->height());
                bottom -= p->height();
                break;
            case TFrameAlign::alLeft:
                changed |= place(p, left, top, p->width(), bottom - top);
                left += p->width();
                break;
            case TFrameAlign::alRight:
                changed |= place(p, right - p->width(), top, p->width(), bottom - top);
                right -= p->width();
                break;
            case TFrameAlign::alClient:
                changed |= place(p, left, top, right - left, bottom - top);
                break;
            case TFrameAlign::alNone:
                break;
            }
            if (qobject_cast<TFramePanel *>(p))
                AlignFrameParts(p);
        }
    };
    take(TFrameAlign::alTop, [](TFramePart *a, TFramePart *b) { return a->y() < b->y(); });
    take(TFrameAlign::alBottom,
        [](TFramePart *a, TFramePart *b) { return a->y() + a->height() > b->y() + b->height(); });
    take(TFrameAlign::alLeft, [](TFramePart *a, TFramePart *b) { return a->x() < b->x(); });
    take(TFrameAlign::alRight, [](TFramePart *a, TFramePart *b) { return a->x() + a->width() > b->x() + b->width(); });
    take(TFrameAlign::alClient, [](TFramePart *, TFramePart *) { return false; });

    for (TFramePart *p : parts)
        if (p->Align() == TFrameAlign::alNone && qobject_cast<TFramePanel *>(p))
            AlignFrameParts(p);
    return changed;
}

} // namespace

void AlignFrameParts(QWidget *parent)
{
    // A pass that moved a part runs once more, as a panel that sizes itself to
    // its content realigns after its parts have settled: a size handler that
    // reads the part's current size then sees the settled one.
    if (alignOnce(parent))
        alignOnce(parent);
}

TFramePanel::TFramePanel(QWidget *parent)
    : TFramePart(parent)
{
    setAutoFillBackground(true);
}

void TFramePanel::SetColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

TFrameImage::TFrameImage(QWidget *parent)
    : TFramePart(parent)
{
}

void TFrameImage::SetPicture(const QPixmap &picture)
{
    m_picture = picture;
    if (m_autoSize && !m_picture.isNull())
        resize(m_picture.size());
    update();
}

void TFrameImage::SetStretch(bool stretch)
{
    m_stretch = stretch;
    update();
}

void TFrameImage::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    if (m_autoSize && !m_picture.isNull())
        resize(m_picture.size());
}

void TFrameImage::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    if (m_stretch)
        painter.drawPixmap(rect(), m_picture);
    else
        painter.drawPixmap(0, 0, m_picture);
}

void TFrameImage::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    event->accept();
    emit MouseDown(event->button());
}

void TFrameImage::mouseMoveEvent(QMouseEvent *event)
{
    emit MouseMove(event->buttons(), event->position().toPoint(), event->globalPosition().toPoint());
}

void TFrameImage::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    emit MouseUp(event->button());
    if (click)
        emit Click();
}

TFrameLabel::TFrameLabel(QWidget *parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

void TFrameLabel::SetCaption(const QString &caption)
{
    setText(caption);
    fitToText();
}

void TFrameLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void TFrameLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit DblClick();
    QLabel::mouseDoubleClickEvent(event);
}

void TFrameLabel::fitToText()
{
    resize(sizeHint());
}
