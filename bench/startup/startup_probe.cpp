// The program's own start-up (key setting, settings, the main window, the key
// file loaded when the main window shows), ended at the main window's first
// paint. It runs from the program directory it is given.
#include "probe.h"

#include "app/Startup.h"
#include "issuing/Main.h"
#include "platform/core/Forms.h"
#include "shared/sharevar.h"

#include <cstdio>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc != 2)
        return 2;
    if (!StartUp(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/varnel")))
        return 1;
    FirstPaintQuits probe(FrmMain);
    const int result = app.Run();
    // The figure counts only a start that loaded the key file, as in use.
    std::printf("key_file_loaded %d\n", ActiveIniFile.isEmpty() ? 0 : 1);
    return result;
}
