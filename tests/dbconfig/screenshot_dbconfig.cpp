// Saves a picture of the database settings dialog with an SQL Server
// connection filled in.
//
// Usage: dbconfig-screenshot <folder>   (writes dbconfig.png there; run it
// under an X server, e.g. xvfb-run)
#include "dbconfig/DBConfig.h"
#include "platform/core/Forms.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharevar.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dbconfig-screenshot <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir programDir;
    AppPath = programDir.path();
    SystemConfig.DBType = 2; // sql server
    SystemConfig.Server = QStringLiteral("CARDSRV");
    SystemConfig.DataSource = QStringLiteral("CardDB");
    SystemConfig.UserID = QStringLiteral("operator");
    SystemConfig.TimeOut = 15;

    TFrmDBConfig *form = NewForm<TFrmDBConfig>();
    form->move(40, 40);
    form->show();
    form->Edit_password->SetText(QStringLiteral("secret"));
    int status = 1;
    QTimer::singleShot(500, [&] {
        status = form->grab().save(out.filePath(QStringLiteral("dbconfig.png"))) ? 0 : 1;
        app.quit();
    });
    app.exec();
    delete form;
    return status;
}
