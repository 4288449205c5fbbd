// A push button that can show a picture beside its caption.
#pragma once

#include "platform/widgets/StdCtrls.h"

#include <QPixmap>

class TBitBtn : public TButton
{
    Q_OBJECT
public:
    explicit TBitBtn(QWidget *parent)
        : TButton(parent)
    {
    }

    // An empty picture shows the caption alone. The picture keeps its size
    // in the window's own units at any scale: a picture made for a scaled
    // screen has more pixels than it covers.
    void SetGlyph(const QPixmap &glyph)
    {
        setIcon(QIcon(glyph));
        setIconSize(glyph.deviceIndependentSize().toSize());
    }
};
