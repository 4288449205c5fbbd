// Program start-up, apart from main() so that it can be driven in a test.
#pragma once

#include <QString>

// A start between creating the application object and running the message
// loop: title, AppPath from the program file, the DES key, InitSystem, then
// the main window and the hidden settings dialog.
// False (after telling the operator why) when the program must not start.
bool StartUp(const QString &programFile);
