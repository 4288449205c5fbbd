// Files that the members of a group share, and what to tell a user whom a
// file refuses.
//
// A directory with its set-group-ID bit set is one that a group shares: every
// file made in it belongs to the directory's group. The files the program
// makes there are made readable and writable by that group and by nobody
// else (0660), whatever the umask of the user who makes them, so that one
// operator's file never locks out the next. Elsewhere a new file gets 0666
// less the umask, as usual. The POSIX implementation is in
// FileAccess_posix.cpp.
#pragma once

#include <QString>

#include <optional>

namespace fileaccess {

// Whether files made in dir belong to its group (its set-group-ID bit).
bool IsSharedDirectory(const QString &dir);

// The mode a file made in dir is set to once it is made, or nothing where
// the umask is left to decide: 0660 in a shared directory.
std::optional<unsigned> SharedFileMode(const QString &dir);

// Makes an empty file at path unless something is there already: 0660 in a
// shared directory, 0666 less the umask elsewhere. 0 when the file is there
// afterwards, else the errno of the failure.
int CreateFileIfMissing(const QString &path);

enum class TAccess { Read, Write };

// Why this user cannot read or write a file that exists (or, for a file
// that does not, make it in its directory): the file or directory that
// refuses, and the group whose members it lets in, if its group bits would.
struct TAccessDenial
{
    QString File;
    QString Group; // empty when joining the file's group would not help
};

// Nothing when the access is allowed, when it fails for another reason than
// a permission (a missing directory, a read-only file system), or when the
// file is the user's own and its mode keeps it read-only.
std::optional<TAccessDenial> AccessDenial(const QString &path, TAccess access);

// The line that tells the operator, in the program's language: who may not
// read or write which file, and which group to join.
QString AccessDenialText(const TAccessDenial &denial, TAccess access);
// The same for the command-line tools, in English.
QString AccessDenialTextEn(const TAccessDenial &denial, TAccess access);

} // namespace fileaccess
