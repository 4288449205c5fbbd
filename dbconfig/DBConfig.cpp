#include "dbconfig/DBConfig.h"

TFrmDBConfig *FrmDBConfig = nullptr;

TFrmDBConfig::TFrmDBConfig(QWidget *owner)
    : TForm(owner)
{
    SetCaption(QStringLiteral("数据参数设置"));
    SetClientSize(479, 320);
}
