// The program as its entry starts it, for a program directory named on the
// command line rather than the directory of the running file:
//
//     window-harness <program directory>
//
// The window test runs it on a virtual X server. As it ends it prints the
// card fields, "Edit2=01" and so on a line, for the test to read.
#include "app/QtTranslation.h"
#include "app/Startup.h"
#include "issuing/Main.h"
#include "platform/core/Forms.h"
#include "platform/widgets/StdCtrls.h"

#include <cstdio>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-harness <program directory>\n");
        return 2;
    }
    LoadQtTranslation(app);
    if (!StartUp(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/varnel")))
        return 1;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        if (!FrmMain)
            return;
        for (const TEdit *field :
            { FrmMain->Edit2, FrmMain->Edit3, FrmMain->Edit4, FrmMain->Edit5, FrmMain->Edit6, FrmMain->Edit7 })
            std::printf("%s=%s\n", qPrintable(field->objectName()), field->Text().toUtf8().constData());
        std::fflush(stdout);
    });
    return app.Run();
}
