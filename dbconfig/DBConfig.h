// The database settings dialog: builds, tests and saves a connection.
#pragma once

#include "platform/core/Forms.h"

class TFrmDBConfig : public TForm {
    Q_OBJECT
public:
    explicit TFrmDBConfig(QWidget *owner = nullptr);
};

extern TFrmDBConfig *FrmDBConfig;
