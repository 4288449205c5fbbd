// Writes "[s] k=v<i>" for i = first .. first+count-1 into one settings file
// and reports each finished write on stdout, for the crash test.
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
    for (int i = first; i < first + count; ++i) {
        if (!WriteIniValue(ivkText, QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v%1").arg(i)))
            return 1;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
