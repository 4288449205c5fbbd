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

    TFrmDBConfig *dialog = DBConfigDialog();
    dialog->ComboBox_DBtype->setCurrentIndex(0); // the Access file
    dialog->ComboBox_DBtypeChange();
    dialog->Edit_DBName->SetText(args[2]);
    dialog->Edit_account->SetText(args[3]);
    dialog->Edit_password->SetText(args[4]);
    dialog->SaveConBtnClick();
    std::fflush(stdout);
    return 0;
}
