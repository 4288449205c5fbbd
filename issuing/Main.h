// The main window: reader port, card fields and the card write.
#pragma once

#include "platform/core/Forms.h"

class TFrmMain : public TForm {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget *owner = nullptr);
};

extern TFrmMain *FrmMain;
