// A new installation key: 16 random upper-case hex digits on one line, in a
// file only its owner may read. Each installation makes its own once; the
// key files and stored credentials of the installation are then made with it.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace keyfile {

// Creates fileName with mode 0600 (less if the umask says so) and writes a
// key from the kernel's random source into it. Refuses an existing path,
// a link included, so that a key in use is never replaced. No result on
// success; otherwise the reason, the file being left absent.
std::optional<QString> WriteNewDesKeyFile(const QString &fileName);

// The system's parts (NewDesKey_posix.cpp, NewDesKey_win32.cpp): count bytes
// from the system's random source, and a new file that only its owner may
// read holding size bytes. Each gives the reason when it fails; a file that
// could not be written whole is removed.
std::optional<QString> RandomBytes(uint8_t *out, size_t count);
std::optional<QString> CreateKeyFile(const QString &fileName, const char *bytes, size_t size);

} // namespace keyfile
