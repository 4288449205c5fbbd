#include "issuing/Main.h"

TFrmMain *FrmMain = nullptr;

TFrmMain::TFrmMain(QWidget *owner)
    : TForm(owner)
{
    SetCaption(QStringLiteral("Varnel"));
    SetClientSize(446, 285);
    SetPosition(TPosition::poScreenCenter);
}
