/*
 * Shows an empty 446x285 Qt window and exits after its first paint.
 */
#include "probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(446, 285);
    FirstPaintQuits probe(&window);
    window.show();
    return app.exec();
}
