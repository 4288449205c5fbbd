// Runs the program's paths that touch the installation key and the database
// credentials, in a program directory of its own, and prints every message
// box it would show. The secrets test then searches what it wrote and printed.
//
//   secrets_probe <program directory> <Access file> <account> <password>
#include "app/Startup.h"
#include "dbconfig/DBConfig.h"
#include "issuing/Main.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Forms.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharefun.h"

#include <QComboBox>

#include <cstdio>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc != 5)
        return 2;
    const QStringList args = app.arguments();
    SetMessageBoxHook([](const TMessageBoxCall &call) {
        std::printf("box [%s] %s\n", qPrintable(call.Caption), qPrintable(call.Text));
        return (call.Type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    });
    if (!StartUp(args[1] + QStringLiteral("/varnel")))
        return 1;
    FrmMain->show(); // loads the key file and hands the key to the card library
    WriteIniValue(ivkInteger, QStringLiteral("communication"), QStringLiteral("CommPort"), int32_t(2));

    FrmDBConfig->ComboBox_DBtype->setCurrentIndex(0); // the Access file
    FrmDBConfig->ComboBox_DBtypeChange();
    FrmDBConfig->Edit_DBName->SetText(args[2]);
    FrmDBConfig->Edit_account->SetText(args[3]);
    FrmDBConfig->Edit_password->SetText(args[4]);
    FrmDBConfig->SaveConBtnClick();
    std::fflush(stdout);
    return 0;
}
