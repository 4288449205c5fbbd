// What the program asks of the system on Windows.
#include "platform/core/SysUtils.h"

#include <QDir>

#include <string>

#include <windows.h>

#include <lmcons.h>

QString SystemErrorText(unsigned long code)
{
    wchar_t *text = nullptr;
    const DWORD n
        = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message
        = n ? QString::fromWCharArray(text, static_cast<qsizetype>(n)).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

void KeepMemoryPrivate()
{
    // No crash dialog that would offer to send or keep a dump of the process.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
}

std::optional<QByteArray> ReadRegularFile(const QString &fileName, qsizetype maxSize)
{
    const HANDLE h = CreateFileW(QDir::toNativeSeparators(fileName).toStdWString().c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<QByteArray> data;
    BY_HANDLE_FILE_INFORMATION info {};
    // A pipe or a device under the name is never read.
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)
        && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        QByteArray bytes(maxSize, Qt::Uninitialized);
        qsizetype done = 0;
        DWORD n = 0;
        while (done < maxSize && ReadFile(h, bytes.data() + done, static_cast<DWORD>(maxSize - done), &n, nullptr)
            && n > 0)
            done += n;
        bytes.truncate(done);
        data = bytes;
    }
    CloseHandle(h);
    return data;
}

QString CurrentLoginName()
{
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, static_cast<qsizetype>(size - 1));
    return QString();
}

QString ProgramDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return QString();
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const QString file = QDir::fromNativeSeparators(QString::fromStdWString(path));
    return file.left(file.lastIndexOf(u'/'));
}

QString DataDirectory(const QString &programDir)
{
    // One line, the folder, absolute or relative to the program's; UTF-8,
    // with the byte order mark that Notepad may put first. The redirect
    // lives beside the program, so only an administrator may change it.
    const std::optional<QByteArray> text = ReadRegularFile(programDir + QStringLiteral("/data.redirect"), 4096);
    if (!text)
        return programDir;
    QString line = QString::fromUtf8(*text);
    if (line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    line = line.section(u'\n', 0, 0).trimmed();
    if (line.isEmpty())
        return programDir;
    return QDir::cleanPath(QDir(programDir).absoluteFilePath(QDir::fromNativeSeparators(line)));
}
