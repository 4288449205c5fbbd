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

    // An empty picture shows the caption alone.
    void SetGlyph(const QPixmap &glyph)
    {
        setIcon(QIcon(glyph));
        setIconSize(glyph.size());
    }
};
