// The profile file: INI text in GBK. "[section]" lines open sections,
// "key=value" lines hold values; section and key names match without regard
// to letter case, blanks around names and values are not part of them.
//
// Every call opens the file, does its one read or write and releases it, so
// nothing is cached between calls. A write replaces the file atomically
// (temporary file, flush to disk, rename), so a crash leaves either the old
// or the new file, never a torn one; lines it does not touch stay as they were.
#pragma once

#include "platform/core/SysUtils.h"

#include <QString>

class EIniFileException : public Exception
{
    using Exception::Exception;
};

class TIniFile
{
public:
    explicit TIniFile(QString fileName);

    const QString &FileName() const { return m_fileName; }

    // A missing file, section or key gives def. A value longer than 2047
    // bytes is cut to its first 2047. Throws EIniFileException when the file
    // exists but cannot be read.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;

    // Creates the file, the section and the key as needed. Throws
    // EIniFileException when the file cannot be written (a read-only file
    // included) or the value holds a line break.
    void WriteString(const QString &section, const QString &key, const QString &value);

private:
    QString m_fileName;
};
