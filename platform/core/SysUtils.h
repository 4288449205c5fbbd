// Conversions and exceptions that the forms and the settings store share.
#pragma once

#include "platform/core/Variant.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

// Base of the errors an event handler may leave uncaught; the application
// shows Message in its general error box.
class Exception : public std::runtime_error
{
public:
    explicit Exception(const QString &message);
    QString Message;
};

// A text that does not convert to the number asked for.
class EConvertError : public Exception
{
    using Exception::Exception;
};

// A whole number as the profile functions and the conversions read it:
// blanks before it skipped, an optional sign, then decimal digits or, after
// $, x, X, 0x or 0X, hexadecimal digits; nothing may follow. Out of the
// 32-bit range is no number.
std::optional<int32_t> TryStrToInt(const QString &text);
int32_t StrToInt(const QString &text); // throws EConvertError

// Date-time arithmetic on the day count of TDateTime.
TDateTime DateTimeFromQt(const QDateTime &dt);
QDateTime DateTimeToQt(TDateTime dt);
TDateTime Now();

// Conversions of a variant value. VarToInt: empty is 0, a text must be a
// whole number, a double is rounded, a Boolean is -1 or 0 (throws
// EConvertError when it cannot convert). VarToStr: empty is the empty text.
int32_t VarToInt(const TVariant &v);
QString VarToStr(const TVariant &v);
double VarToFloat(const TVariant &v);
bool VarToBool(const TVariant &v);
TDateTime VarToDateTime(const TVariant &v);

// The directory of a file path: cut before the last '/', without it; a file
// in the root directory gives "/".
QString ExtractFileDir(const QString &path);

// For a process that holds the installation's key in memory: no core dump
// of it is written, and no debugger of the same user may attach (the core
// size limit 0, the process not dumpable). Call it before reading the key.
void KeepMemoryPrivate();

// The first maxSize bytes of fileName when it is a regular file; nothing for
// a missing file, or a FIFO or a device in its place, which is never waited on.
std::optional<QByteArray> ReadRegularFile(const QString &fileName, qsizetype maxSize);

// The name of the account the program runs as, from the system, not from a
// variable the caller may set.
QString CurrentLoginName();

// The system's own text for an error code: an errno value on POSIX, a
// GetLastError() code on Windows.
QString SystemErrorText(unsigned long code);

// The folder of the running program file, from the system (not from
// QCoreApplication, which a program may not have), with '/' separators.
QString ProgramDirectory();

// The folder of the files the program finds beside itself (settings, keys,
// key file, journal) for a program in programDir. On Linux that is
// programDir, where the Debian package links them from /var/lib/varnel. On
// Windows a "data.redirect" file in programDir, written by the installer,
// names the folder instead: the program stays where only administrators may
// change it, the files its operators write go where they may.
QString DataDirectory(const QString &programDir);
