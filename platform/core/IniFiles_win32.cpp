// The settings file on Windows: LockFileEx for the lock, a temporary file and
// ReplaceFileW (MoveFileExW where that fails) for the atomic replace.
#include "platform/core/IniFileLock.h"
#include "platform/core/IniFiles.h"

#include "platform/core/AnsiString.h"
#include "platform/core/SysUtils.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <thread>

#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

QString lastErrorText(DWORD error = GetLastError())
{
    return SystemErrorText(error);
}

std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

class Handle
{
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE)
        : m_h(h)
    {
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (valid())
            CloseHandle(m_h);
        m_h = h;
    }

private:
    HANDLE m_h;
};

// Windows locks are mandatory: the lock covers one byte far beyond any data,
// so that it orders the processes that take it and keeps nobody from the
// file's bytes.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;

// Takes the lock within wait. LockFileEx cannot wait with a time limit on a
// handle that is not overlapped, so the wait polls, at first often.
bool lockWithin(HANDLE h, bool exclusive, std::chrono::milliseconds wait)
{
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause(1);
    for (;;) {
        OVERLAPPED at {};
        at.OffsetHigh = LockOffsetHigh;
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        if (LockFileEx(h, flags, 0, 1, 0, &at))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return false;
        if (Clock::now() >= deadline) {
            SetLastError(WAIT_TIMEOUT);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

bool readAll(HANDLE h, QByteArray *data, QString *error)
{
    data->clear();
    char buf[8192];
    for (;;) {
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(data->size());
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                return true;
            *error = lastErrorText();
            return false;
        }
        if (n == 0)
            return true;
        data->append(buf, n);
        if (data->size() > profile::MaxFileSize) {
            *error = QStringLiteral("larger than %1 bytes").arg(profile::MaxFileSize);
            return false;
        }
    }
}

bool writeAt(HANDLE h, const char *p, qsizetype size, qsizetype offset)
{
    while (size > 0) {
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(offset);
        DWORD n = 0;
        if (!WriteFile(h, p, static_cast<DWORD>(size), &n, &at))
            return false;
        p += n;
        size -= n;
        offset += n;
    }
    return true;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh
        && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace

namespace inistore {
struct LockedFile
{
    Handle File;
    BY_HANDLE_FILE_INFORMATION Info {};
    std::wstring RealPath; // the target, all links followed
};
} // namespace inistore

namespace {

using inistore::Fail;
using inistore::LockedFile;

HANDLE openPath(const std::wstring &path, bool forWrite)
{
    // Others may read, write and replace the file while it is open: the
    // lock, not the sharing mode, orders the processes.
    return CreateFileW(path.c_str(), forWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, forWrite ? OPEN_ALWAYS : OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring finalPath(HANDLE h)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), 0);
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
}

} // namespace

// Opens fileName and takes its lock. A writer that replaced the file while
// this one waited leaves the lock on the old file, so the wait starts again
// on the file now at the path. A writer creates a missing file; a reader
// gets null for it.
inistore::LockedFilePtr inistore::OpenLocked(const QString &fileName, bool forWrite, const QString &what)
{
    LockedFilePtr owned(new LockedFile);
    LockedFile *const out = owned.get();
    const std::wstring path = wide(fileName);
    const Clock::time_point deadline = Clock::now() + profile::LockWait;
    for (;;) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                Fail(what, fileName, lastErrorText(error));
            if (!forWrite)
                return nullptr;
        } else {
            if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                Fail(what, fileName, QStringLiteral("not a regular file"));
            if (forWrite && (attributes & FILE_ATTRIBUTE_READONLY))
                Fail(what, fileName, QStringLiteral("read-only file"));
        }
        out->File.reset(openPath(path, forWrite));
        if (!out->File.valid()) {
            const DWORD error = GetLastError();
            if (!forWrite && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
                return nullptr;
            Fail(what, fileName, lastErrorText(error));
        }
        // A device or a pipe under a file's name is refused before any read.
        if (GetFileType(out->File.get()) != FILE_TYPE_DISK)
            Fail(what, fileName, QStringLiteral("not a regular file"));
        if (!GetFileInformationByHandle(out->File.get(), &out->Info))
            Fail(what, fileName, lastErrorText());
        const quint64 size = (quint64(out->Info.nFileSizeHigh) << 32) | out->Info.nFileSizeLow;
        if (size > quint64(profile::MaxFileSize))
            Fail(what, fileName, QStringLiteral("larger than %1 bytes").arg(profile::MaxFileSize));

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!lockWithin(out->File.get(), forWrite, std::max(left, std::chrono::milliseconds(0)))) {
            const DWORD error = GetLastError();
            Fail(what, fileName,
                error == WAIT_TIMEOUT ? QStringLiteral("locked by another process") : lastErrorText(error));
        }

        out->RealPath = finalPath(out->File.get());
        Handle now(openPath(out->RealPath.empty() ? path : out->RealPath, false));
        BY_HANDLE_FILE_INFORMATION nowInfo {};
        if (now.valid() && GetFileInformationByHandle(now.get(), &nowInfo) && sameFile(nowInfo, out->Info)) {
            out->Info = nowInfo; // as the last writer left it
            if (out->RealPath.empty())
                out->RealPath = path;
            return owned;
        }
        if (Clock::now() >= deadline)
            Fail(what, fileName, QStringLiteral("replaced again and again while waiting"));
    }
}

namespace {

std::wstring directoryOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring baseNameOf(const std::wstring &path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Temporary files are ".<name>.XXXXXX" beside the file. Only the holder of
// the file's lock makes one, so under the lock any that is there was left by
// a writer that was killed.
void removeLeftTemporaries(const std::wstring &dir, const std::wstring &name)
{
    const std::wstring pattern = dir + L"\\." + name + L".??????";
    WIN32_FIND_DATAW found {};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        DeleteFileW((dir + L"\\" + found.cFileName).c_str());
    while (FindNextFileW(search, &found));
    FindClose(search);
}

} // namespace

// Writes data to a new file beside the target, flushes it and puts it in the
// target's place: ReplaceFileW keeps the target's attributes and access
// rights. False, with nothing changed, when the directory takes no new file
// or the target cannot be replaced; throws when the new file cannot be
// written.
bool inistore::ReplaceBeside(const LockedFile &file, const QByteArray &data, const QString &fileName)
{
    const std::wstring dir = directoryOf(file.RealPath);
    const std::wstring name = baseNameOf(file.RealPath);
    removeLeftTemporaries(dir, name);

    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring tmpPath;
    Handle tmp;
    for (int attempt = 0; attempt < 16 && !tmp.valid(); ++attempt) {
        std::wstring suffix(6, L'a');
        for (wchar_t &c : suffix)
            c = letters[QRandomGenerator::system()->bounded(36)];
        tmpPath = dir + L"\\." + name + L"." + suffix;
        tmp.reset(CreateFileW(tmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!tmp.valid() && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (!tmp.valid())
        return false;
    if (!writeAt(tmp.get(), data.constData(), data.size(), 0) || !FlushFileBuffers(tmp.get())) {
        const QString why = lastErrorText();
        tmp.reset();
        DeleteFileW(tmpPath.c_str());
        Fail(QStringLiteral("Unable to write to"), fileName, why);
    }
    tmp.reset();
    if (ReplaceFileW(file.RealPath.c_str(), tmpPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        || MoveFileExW(tmpPath.c_str(), file.RealPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(tmpPath.c_str());
    return false;
}

// The rewrite of the file itself: the bytes from the first change on are
// written in one call, the file is cut to its new length and flushed. A
// crash in that moment can leave a mix of old and new.
void inistore::RewriteInPlace(
    const LockedFile &file, const QByteArray &old, const QByteArray &data, const QString &fileName)
{
    const HANDLE h = file.File.get();
    qsizetype same = 0;
    while (same < old.size() && same < data.size() && old[same] == data[same])
        ++same;
    LARGE_INTEGER end {};
    end.QuadPart = data.size();
    if (!writeAt(h, data.constData() + same, data.size() - same, same)
        || (data.size() < old.size() && (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)))
        || !FlushFileBuffers(h))
        Fail(QStringLiteral("Unable to write to"), fileName, lastErrorText());
}

namespace inistore {

void LockedFileClose::operator()(LockedFile *file) const
{
    delete file;
}

bool ReadAll(const LockedFile &file, QByteArray *data, QString *error)
{
    return readAll(file.File.get(), data, error);
}

bool HasOneName(const LockedFile &file)
{
    return file.Info.nNumberOfLinks == 1;
}

} // namespace inistore
