// Program start-up, apart from main() so that it can be driven in a test.
#pragma once

#include <QString>

class TFrmDBConfig;

// A start between creating the application object and running the message
// loop: title, AppPath from the program file, the DES key, InitSystem, then
// the main window. Before any of it, core dumps are turned off for the
// process and the settings store's failures are set to show in the standard
// error dialog. False (after telling the operator why) when the program must
// not start.
bool StartUp(const QString &programFile);

// The hidden database settings dialog FrmDBConfig, built the first time it
// is asked for; it stays hidden and lives until the program ends.
TFrmDBConfig *DBConfigDialog();
