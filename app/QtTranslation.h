// Qt's own texts (the edit's context menu, the file dialog, the standard
// buttons) in the language of the program's texts.
#pragma once

class QCoreApplication;
class QTranslator;

// Installs Qt's Simplified Chinese translation, as the system ships it, in
// app, whatever the locale of the session. Null, and Qt's texts stay in
// English, when the system has none.
QTranslator *LoadQtTranslation(QCoreApplication &app);
