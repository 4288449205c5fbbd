// Texts the operator sees and the settings files use are single-byte texts in
// the ANSI code page GBK: a Chinese character takes two bytes. These two
// conversions are the only place where that code page is named.
#pragma once

#include <QByteArray>
#include <QString>

// Unicode text to GBK bytes. A character GBK cannot hold becomes '?'.
QByteArray ToAnsi(const QString &text);

// GBK bytes to Unicode text. An invalid byte sequence becomes U+FFFD.
QString FromAnsi(const QByteArray &bytes);
