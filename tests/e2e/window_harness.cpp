// The program as its entry starts it, for a program directory named on the
// command line rather than the directory of the running file:
//
//     window-harness <program directory>
//
// The window test runs it on a virtual X server.
#include "app/QtTranslation.h"
#include "app/Startup.h"
#include "platform/core/Forms.h"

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
    return app.Run();
}
