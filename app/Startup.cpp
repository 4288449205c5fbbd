#include "app/Startup.h"

#include "dbconfig/DBConfig.h"
#include "issuing/Main.h"
#include "journal/Journal.h"
#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FileAccess.h"
#include "platform/core/Forms.h"
#include "platform/core/SysUtils.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

bool StartUp(const QString &programFile)
{
    KeepMemoryPrivate(); // the installation's key is in memory from here on
    SetIniErrorReporter(ShowErrorDialog);
    Application->SetTitle(QStringLiteral("Varnel"));
    AppPath = DataDirectory(ExtractFileDir(programFile));

    const QString keyFile = AppPath + (AppPath.endsWith(u'/') ? "" : "/") + QLatin1String(DesKeyFileName);
    if (!LoadDesKey(keyFile)) {
        // Name the file, never a value read from it. A key the operator may
        // not read is not a broken key: usually a group is missing, or the
        // login that joined it is not renewed yet.
        const auto denial = fileaccess::AccessDenial(keyFile, fileaccess::TAccess::Read);
        const QString text = denial
            ? QStringLiteral("安装密钥文件无法读取，程序无法启动：\n")
                + fileaccess::AccessDenialText(*denial, fileaccess::TAccess::Read)
            : QStringLiteral("安装密钥文件缺失或格式错误（应为16位十六进制数字），程序无法启动：\n") + keyFile;
        MessageBoxA(nullptr, ToAnsi(text), ToAnsi(Application->Title()), MB_OK | MB_ICONHAND);
        return false;
    }

    InitSystem();
    LoadJournalConfig();
    Application->CreateForm(FrmMain);
    return true;
}

TFrmDBConfig *DBConfigDialog()
{
    // Made on first use, not at start: nothing shows it and making it touches no file, so only start-up cost tells.
    if (!FrmDBConfig)
        Application->CreateForm(FrmDBConfig);
    return FrmDBConfig;
}
