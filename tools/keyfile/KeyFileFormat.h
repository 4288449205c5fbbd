// Making and reading the customer's key file (key.dtu). The file is INI text:
// [CUSTOMERINF] SECNUM names the sector, [CUSTOMERKEY] S00..S15 hold each
// sector's key block as 16 upper-case hex digits of one DES block encrypted
// under the installation's key. The plain block holds the six key digits
// packed two by two in bytes 0 to 2 (high half first), the first byte as two
// ASCII hex digits in bytes 3 and 4, the second in bytes 5 and 6; byte 7 is
// not read and is written as zero.
#pragma once

#include "devices/rfic/CardLayout.h"
#include "devices/rfic/Des.h"

#include <QString>

#include <optional>

namespace keyfile {

rfic::DesBlock PlainKeyBlock(const rfic::SectorPin &pin);
QString EncryptedKeyText(const rfic::SectorPin &pin, const rfic::DesBlock &desKey);

// Writes the pin's key entry and sets SECNUM to its sector; every other line
// of an existing file stays. An entry the file holds already is replaced
// only when replace is set; without it, the result is false and nothing is
// written.
// Throws EIniFileException when the file cannot be written.
bool WriteKeyFile(
    const QString &fileName, const rfic::SectorPin &pin, const rfic::DesBlock &desKey, bool replace = true);

// Reads the file the way the program does. No result, with the reason in
// error, for a missing or unreadable file, a SECNUM that is no number or a
// key entry of fewer than 16 characters.
std::optional<rfic::SectorPin> ReadKeyFile(const QString &fileName, const rfic::DesBlock &desKey, QString &error);

// The installation's key file: 16 hex digits, blanks and line ends after
// them allowed.
std::optional<rfic::DesBlock> ReadDesKeyFile(const QString &fileName);
// Why ReadDesKeyFile refused fileName, for a tool's error message: a file
// this user may not read (with the group to join), else no key in it.
QString DesKeyFileError(const QString &fileName);

} // namespace keyfile
