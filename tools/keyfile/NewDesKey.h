// A new installation key: 16 random upper-case hex digits on one line, in a
// file only its owner may read. Each installation makes its own once; the
// key files and stored credentials of the installation are then made with it.
#pragma once

#include <QString>

#include <optional>

namespace keyfile {

// Creates fileName with mode 0600 (less if the umask says so) and writes a
// key from the kernel's random source into it. Refuses an existing path,
// a link included, so that a key in use is never replaced. No result on
// success; otherwise the reason, the file being left absent.
std::optional<QString> WriteNewDesKeyFile(const QString &fileName);

} // namespace keyfile
