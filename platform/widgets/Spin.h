// A spin edit for whole numbers between MinValue and MaxValue.
#pragma once

#include <QSpinBox>

#include <limits>

class TSpinEdit : public QSpinBox
{
    Q_OBJECT
public:
    // Unlimited until the form sets MinValue and MaxValue.
    explicit TSpinEdit(QWidget *parent)
        : QSpinBox(parent)
    {
        setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    int MinValue() const { return minimum(); }
    int MaxValue() const { return maximum(); }
    void SetMinValue(int value) { setMinimum(value); }
    void SetMaxValue(int value) { setMaximum(value); }

    // A value outside MinValue..MaxValue is shown as the nearer limit.
    int Value() const { return value(); }
    void SetValue(int value) { setValue(value); }
};
