#include "app/Startup.h"

#include "dbconfig/DBConfig.h"
#include "issuing/Main.h"
#include "journal/Journal.h"
#include "journal/JournalFile.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FileAccess.h"
#include "platform/core/Forms.h"
#include "platform/core/SysUtils.h"
#include "shared/LinkedDevices.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

namespace {

// Why the embedded journal cannot record, found before the first card
// rather than at it: a file or a directory this user may not write, or a
// directory that is not there. Empty when it can, and for a database
// server, which is not asked at start (a slow one would hold it up).
QString embeddedJournalProblem(const QString &connectionString)
{
    const std::optional<QString> file = EmbeddedJournalFile(connectionString);
    if (!file)
        return QString();
    if (const int error = fileaccess::CreateFileIfMissing(*file); error != 0) {
        if (const auto denial = fileaccess::AccessDenial(*file, fileaccess::TAccess::Write))
            return fileaccess::AccessDenialText(*denial, fileaccess::TAccess::Write);
        return QStringLiteral("%1：%2").arg(*file, SystemErrorText(static_cast<unsigned long>(error)));
    }
    try {
        PrepareJournalFile(connectionString);
    } catch (const EOdbcError &error) {
        return error.Message;
    }
    return QString();
}

} // namespace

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
    // The journal's three keys are read from the same file: one box says
    // that it cannot be read, not three.
    QString journalKeysError;
    SetIniErrorReporter([&journalKeysError](const QString &text) {
        if (journalKeysError.isEmpty())
            journalKeysError = text;
    });
    LoadJournalConfig();
    SetIniErrorReporter(ShowErrorDialog);
    if (!journalKeysError.isEmpty())
        ShowErrorDialog(journalKeysError);
    if (JournalConfig.Enabled)
        if (const QString problem = embeddedJournalProblem(JournalConnectionString(JournalConfig, AppPath));
            !problem.isEmpty())
            MessageBoxA(nullptr, ToAnsi(QStringLiteral("发卡记录无法写入，写卡将被拒绝：\n") + problem),
                ToAnsi(Application->Title()), MB_OK | MB_ICONHAND);
    Application->CreateForm(FrmMain, ProcessContext(LinkedDevices()));
    return true;
}

TFrmDBConfig *DBConfigDialog()
{
    // Made on first use, not at start: nothing shows it and making it touches no file, so only start-up cost tells.
    if (!FrmDBConfig)
        Application->CreateForm(FrmDBConfig);
    return FrmDBConfig;
}
