// The installation key's random bytes and new file on Windows. The file takes
// the access rights of its folder, as every file the program keeps there
// does: the folder decides who may read the installation's keys.
#include "tools/keyfile/NewDesKey.h"

#include "platform/core/SysUtils.h"

#include <QDir>

#include <windows.h>

#include <bcrypt.h>

namespace keyfile {

std::optional<QString> RandomBytes(uint8_t *out, size_t count)
{
    const NTSTATUS status = BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
        return QStringLiteral("BCryptGenRandom failed (0x%1)")
            .arg(static_cast<quint32>(status), 8, 16, QLatin1Char('0'));
    return std::nullopt;
}

std::optional<QString> CreateKeyFile(const QString &fileName, const char *bytes, size_t size)
{
    // CREATE_NEW also refuses a link: the key is never written anywhere but
    // a new file of that name.
    const std::wstring path = QDir::toNativeSeparators(fileName).toStdWString();
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return QStringLiteral("%1 exists; an installation key is never overwritten").arg(fileName);
        return QStringLiteral("cannot create %1: %2").arg(fileName, SystemErrorText(error));
    }
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(h, bytes, static_cast<DWORD>(size), &written, nullptr) || written != size || !FlushFileBuffers(h))
        error = GetLastError();
    CloseHandle(h);
    if (error != 0) {
        DeleteFileW(path.c_str());
        return QStringLiteral("cannot write %1: %2").arg(fileName, SystemErrorText(error));
    }
    return std::nullopt;
}

} // namespace keyfile
