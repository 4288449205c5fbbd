// The database password of an Access file, read from the file's header. The
// Access driver opens a file without asking for its password, so the
// connection backend compares the typed password with the one stored here.
#pragma once

#include <QByteArray>
#include <QString>

enum class TJetPasswordCheck {
    NoPassword, // the file has none: any password opens it, as with the Jet engine
    Matches,
    Wrong,
    // Not a Jet 3 or Jet 4 header (later formats keep the password elsewhere)
    // or a file that cannot be read: nothing can be said about the password.
    Unknown,
};

// The header holds the password at 0x42 (Jet 3: 20 bytes of ANSI text; Jet 4:
// 40 bytes of UTF-16LE), inside the part from 0x18 on that is RC4-encrypted
// with a fixed key; Jet 4 also XORs the password with the whole-day part of
// the creation date at 0x72. page is the start of the file, at least 0x98
// bytes. Passwords compare exactly, case included.
TJetPasswordCheck CheckJetDatabasePassword(const QByteArray &page, const QString &password);

// The same for the file at path.
TJetPasswordCheck CheckJetDatabasePasswordFile(const QString &path, const QString &password);
