// A bevel: a drawn frame around a group of controls, taking no input.
#pragma once

#include <QFrame>

enum class TBevelShape { bsBox, bsFrame };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public QFrame
{
    Q_OBJECT
public:
    explicit TBevel(QWidget *parent);

    void SetShape(TBevelShape shape);
    void SetStyle(TBevelStyle style);

private:
    void apply();

    TBevelShape m_shape = TBevelShape::bsBox;
    TBevelStyle m_style = TBevelStyle::bsLowered;
};
