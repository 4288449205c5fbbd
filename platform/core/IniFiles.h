// The profile file: INI text in GBK. "[section]" lines open sections,
// "key=value" lines hold values; section and key names match without regard
// to letter case, blanks around names and values are not part of them. A line
// ends with CR LF, LF or a lone CR; a UTF-8 byte-order mark at the start is
// skipped. One pair of matching quotes around a value ("5" or '5') is not
// part of the value, as the profile functions read it.
//
// Every call opens the file, does its one read or write and releases it, so
// nothing is cached between calls. A write follows symbolic links and
// replaces the target atomically (temporary file beside it, flush to disk,
// rename) with the target's owner, group and mode, so a crash leaves either
// the old or the new file. Where that cannot be done (the directory is not
// writable, the owner cannot be kept, the file has more than one name), it
// rewrites the file in place. Lines it does not touch stay byte for byte.
//
// Processes share the file through an advisory lock on it (flock): shared
// for a read, exclusive from the read to the replace of a write, so no
// update is lost. A file that stays locked longer than LockWait, is not a
// regular file or is larger than MaxFileSize is an error at once.
#pragma once

#include "platform/core/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

class EIniFileException : public Exception
{
    using Exception::Exception;
};

namespace profile {

inline constexpr qsizetype MaxFileSize = 4 * 1024 * 1024;
inline constexpr qsizetype MaxValueSize = 2047;
inline constexpr std::chrono::milliseconds LockWait { 3000 };

// The value of key in section, unquoted and cut to MaxValueSize bytes; no
// result when the text has no such key.
std::optional<QByteArray> FindValue(const QByteArray &text, const QString &section, const QString &key);

// The text with key in section set to value (GBK bytes), the section and the
// key added as needed. The caller has checked names and value with
// IsWritable.
QByteArray WithValue(const QByteArray &text, const QString &section, const QString &key, const QByteArray &value);

// False for names and values that cannot be written without changing other
// lines: line breaks anywhere, '=' in the key or a key that would read as a
// section line, ']' in the section name, an empty key.
bool IsWritable(const QString &section, const QString &key, const QString &value);

} // namespace profile

class TIniFile
{
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return m_fileName; }

    // A missing file, section or key gives def. A value longer than 2047
    // bytes is cut to its first 2047. Throws EIniFileException when the file
    // exists but cannot be read.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;

    // Creates the file (mode 0666 less the umask; 0660 in a directory
    // whose set-group-ID bit is set, one a group shares, whatever the
    // umask), the section and the key as needed. Throws EIniFileException when the file cannot be written
    // (a read-only file included) or the name or value cannot be written.
    void WriteString(const QString &section, const QString &key, const QString &value);

    // As WriteString, but only for a key that is not in the file yet: false,
    // with the file untouched, when it is. The check and the write hold the
    // one lock, so two processes cannot both add the key.
    bool WriteNewString(const QString &section, const QString &key, const QString &value);

private:
    bool write(const QString &section, const QString &key, const QString &value, bool replace);

    QString m_fileName;
};
