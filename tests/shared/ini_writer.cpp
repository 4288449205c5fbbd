// Writes "[s] k=v<i>" for i = first .. first+count-1 into one settings file
// and reports on stdout when it starts writing and each finished write, for
// the crash and concurrency tests. With a key prefix, each value goes to a
// key of its own, "<prefix><i>", so that no write replaces another's.
//
//   ini_writer <file> <first> <count> [<key prefix>]
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    ActiveIniFile = QString::fromLocal8Bit(argv[1]);
    const int first = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    const QString prefix = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    // Started: from here on a kill lands among the writes.
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = first; i < first + count; ++i) {
        const QString key = prefix.isEmpty() ? QStringLiteral("k") : prefix + QString::number(i);
        if (!WriteIniValue(ivkText, QStringLiteral("s"), key, QStringLiteral("v%1").arg(i)))
            return 1;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
