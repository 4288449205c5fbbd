// Saves pictures of the search dialog while it searches and once it found
// the reader on COM3, against the stand-in reader library.
//
// Usage: search-screenshot <folder>   (writes search-searching.png and
// search-found.png there; run it under an X server, e.g. xvfb-run)
#include "FakeReader.h"

#include "platform/animate/Animate.h"
#include "platform/core/Forms.h"
#include "platform/thread/Thread.h"
#include "platform/widgets/Buttons.h"
#include "search/SearchReader.h"
#include "shared/sharevar.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: search-screenshot <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir programDir;
    if (!programDir.isValid()
        || !QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/com.avi"),
            programDir.filePath(QStringLiteral("com.avi")))) {
        std::fprintf(stderr, "search-screenshot: com.avi not found beside the program\n");
        return 1;
    }
    AppPath = programDir.path();
    ReaderInfo.Baud = 115200;
    Reader.Reset();
    Reader.SetPort(2, PortKind::Reader);
    Reader.HoldAt(2);

    TForm owner(nullptr);
    owner.setGeometry(100, 100, 500, 300);
    owner.show();
    int failures = 0;
    FrmSearchReader = NewForm<TFrmSearchReader>(&owner);
    TFrmSearchReader *dialog = FrmSearchReader;
    QTimer::singleShot(0, dialog, [&] {
        // Searching: held on COM3 until the picture is taken.
        if (!WaitFor([&] { return !dialog->StatusBar1->currentMessage().isEmpty(); }, 5000)
            || !dialog->grab().save(out.filePath(QStringLiteral("search-searching.png"))))
            ++failures;
        Reader.Release();
        if (!WaitFor([&] { return !dialog->Timer1->isActive() && !dialog->Animate1->Active(); }, 10000)
            || !dialog->grab().save(out.filePath(QStringLiteral("search-found.png"))))
            ++failures;
        dialog->BitBtn1->click();
    });
    dialog->ShowModal();
    threads::WaitForThread(SearchThreadHandle, 5000);
    if (failures)
        std::fprintf(stderr, "search-screenshot: %d picture(s) not taken\n", failures);
    return failures ? 1 : 0;
}
