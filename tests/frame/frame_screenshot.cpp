// Takes the frame's screenshots on a real X display (run it under xvfb-run):
//
//     frame-screenshot <folder>
//
// writes frame-active.png, frame-inactive.png and frame-menu.png: a window
// derived from the frame with a few controls on its client panel, while it is
// the active window, while another window is, and with its system menu open.
#include "frame/TEMPLETFORM.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <cstdio>
#include <functional>

namespace {

// A frame of 446 by 285 with labels, edits and buttons parented to palClient, so they move with
// the client panel and not with the window. Nothing is connected to the buttons.
class TFrmDemo : public TMyForm
{
public:
    explicit TFrmDemo(QWidget *owner = nullptr)
        : TMyForm(owner)
    {
        SetCaption(QStringLiteral("Varnel"));
        SetBorderStyle(TBorderStyle::bsSizeable);
        SetClientSize(446, 285);
        auto *label = new QLabel(QStringLiteral("单位代码"), palClient);
        label->move(24, 26);
        auto *edit = new QLineEdit(QStringLiteral("00 00"), palClient);
        edit->setGeometry(110, 22, 120, 22);
        auto *label2 = new QLabel(QStringLiteral("卡号"), palClient);
        label2->move(24, 62);
        auto *edit2 = new QLineEdit(QStringLiteral("FF FF FF"), palClient);
        edit2->setGeometry(110, 58, 120, 22);
        auto *open = new QPushButton(QStringLiteral("打开通讯口"), palClient);
        open->setGeometry(290, 22, 110, 26);
        auto *write = new QPushButton(QStringLiteral("写卡"), palClient);
        write->setGeometry(290, 58, 110, 26);
    }
};

// Pumps events until the condition holds or 3 seconds pass, then for 300 ms more. The condition is
// asked again at the end, so a state reached and lost while settling counts as a failure.
bool waitFor(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(3000);
    while (!condition() && !deadline.hasExpired())
        Application->processEvents(QEventLoop::AllEvents, 20);
    // Let the last repaint reach the display.
    QDeadlineTimer settle(300);
    while (!settle.hasExpired())
        Application->processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

bool shoot(const QDir &dir, const char *name, const QRect &area)
{
    // Window 0 is the whole screen, so area is in screen coordinates and whatever lies over the
    // form is in the picture too.
    const QPixmap shot
        = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = dir.filePath(QLatin1String(name));
    if (!shot.save(path)) {
        std::fprintf(stderr, "frame-screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: frame-screenshot <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));

    TFrmDemo *form = nullptr;
    app.CreateForm(form);
    form->show();
    form->move(40, 40);
    form->activateWindow();
    if (!waitFor([form] { return form->isActiveWindow(); }))
        std::fprintf(stderr, "frame-screenshot: the window did not become active\n");
    const QRect area = form->frameGeometry();
    bool ok = shoot(dir, "frame-active.png", area);

    form->imgSysIconClick();
    waitFor([form] { return form->popSystemMenu->isVisible(); });
    // The menu can reach past the form, so the area is the union of both, with 8 pixels more on
    // the right and at the bottom.
    ok &= shoot(dir, "frame-menu.png", area.united(form->popSystemMenu->geometry()).adjusted(0, 0, 8, 8));
    form->popSystemMenu->hide();

    QWidget other;
    other.setWindowFlag(Qt::FramelessWindowHint);
    // The form covers about (40,40) to (486,325), so this window at (700,500) takes the focus
    // without covering it.
    other.setGeometry(700, 500, 40, 40);
    other.show();
    other.activateWindow();
    if (!waitFor([form] { return !form->isActiveWindow(); }))
        std::fprintf(stderr, "frame-screenshot: the window did not lose the focus\n");
    // The area is the one measured for the active picture, so both files show the same pixels of
    // the screen.
    ok &= shoot(dir, "frame-inactive.png", area);
    // Only a picture that could not be written makes the exit code 1; a focus that did not change
    // is just reported on stderr.
    return ok ? 0 : 1;
}
