// The program's own start-up (key setting, settings, the main window, the key
// file loaded when the main window shows), ended at the main window's first
// paint. It runs from the program directory it is given.
#include "probe.h"

#include "app/Startup.h"
#include "issuing/Main.h"
#include "platform/core/Forms.h"
#include "shared/sharevar.h"

#include <QFile>

#include <cstdio>

namespace {

// Whether the driver manager's library is mapped into this process: it is
// loaded by the first database connection, which a start does not make.
bool DriverManagerMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libodbc.so");
}

} // namespace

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
    std::printf("libodbc_loaded %d\n", DriverManagerMapped() ? 1 : 0);
    return result;
}
