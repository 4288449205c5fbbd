// What the settings store needs of the system's files, one file for each
// system (IniFiles_posix.cpp, IniFiles_win32.cpp): a settings file opened
// and locked, read whole, and written by a replace beside it or in place.
// TIniFile (IniFiles.cpp) is the same on every system on top of it.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace inistore {

// An open, locked settings file that is still the one at its path.
struct LockedFile;
struct LockedFileClose
{
    void operator()(LockedFile *file) const;
};
using LockedFilePtr = std::unique_ptr<LockedFile, LockedFileClose>;

// Throws EIniFileException: "<what> <fileName>: <why>".
[[noreturn]] void Fail(const QString &what, const QString &fileName, const QString &why);

// Opens fileName and takes its lock, shared to read and exclusive to write.
// A writer creates a missing file; a reader gets null for it. Any other
// failure is Fail(what, …).
LockedFilePtr OpenLocked(const QString &fileName, bool forWrite, const QString &what);

// The file's bytes, or false with the reason.
bool ReadAll(const LockedFile &file, QByteArray *data, QString *error);

// A file with more than one name is rewritten in place, so that every name
// keeps showing the same file.
bool HasOneName(const LockedFile &file);

// Writes data to a new file beside the settings file and puts it in its
// place; false where that cannot be done here (the caller then rewrites in
// place). A failure once the new file is written is Fail.
bool ReplaceBeside(const LockedFile &file, const QByteArray &data, const QString &fileName);

// Rewrites the file from the first byte that changes, then flushes it.
void RewriteInPlace(const LockedFile &file, const QByteArray &old, const QByteArray &data, const QString &fileName);

} // namespace inistore
