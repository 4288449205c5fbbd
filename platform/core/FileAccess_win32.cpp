// Files on Windows: no directory hands its group to new files, and access is
// a matter of the file's access list, which the message does not try to
// explain: a new file gets what its folder passes on.
#include "platform/core/FileAccess.h"

#include <QFile>

#include <cerrno>

namespace fileaccess {

bool IsSharedDirectory(const QString &)
{
    return false;
}

std::optional<unsigned> SharedFileMode(const QString &)
{
    return std::nullopt;
}

int CreateFileIfMissing(const QString &path)
{
    QFile file(path);
    if (file.exists() || file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return 0;
    return file.exists() ? 0 : EACCES;
}

std::optional<TAccessDenial> AccessDenial(const QString &, TAccess)
{
    return std::nullopt;
}

} // namespace fileaccess
