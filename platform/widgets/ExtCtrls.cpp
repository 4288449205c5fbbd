#include "platform/widgets/ExtCtrls.h"

TBevel::TBevel(QWidget *parent)
    : QFrame(parent)
{
    // Drawn over the controls it frames, it must not take their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    apply();
}

void TBevel::SetShape(TBevelShape shape)
{
    m_shape = shape;
    apply();
}

void TBevel::SetStyle(TBevelStyle style)
{
    m_style = style;
    apply();
}

void TBevel::apply()
{
    const QFrame::Shadow shadow = m_style == TBevelStyle::bsLowered ? QFrame::Sunken : QFrame::Raised;
    // A box is one shaded edge; a frame an etched line.
    setFrameStyle((m_shape == TBevelShape::bsBox ? QFrame::Panel : QFrame::Box) | shadow);
    setLineWidth(1);
}
