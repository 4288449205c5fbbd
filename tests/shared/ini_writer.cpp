// Writes "[s] k=v<i>" for i = first .. first+count-1 into one settings file
// and reports on stdout when it starts writing and each finished write, for
// the crash test.
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    ActiveIniFile = QString::fromLocal8Bit(argv[1]);
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    // Started: from here on a kill lands among the writes.
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = first; i < first + count; ++i) {
        if (!WriteIniValue(ivkText, QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v%1").arg(i)))
            return 1;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
