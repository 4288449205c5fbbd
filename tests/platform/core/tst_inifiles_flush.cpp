// A settings write reaches the disk before it takes the file's name: the
// test binary puts its own fsync and rename in front of the C library's and
// records the order of the calls.
#include "platform/core/IniFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <limits.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::mutex g_lock;
std::vector<std::string> g_calls; // "fsync <path>", "rename <from> <to>"

std::string pathOf(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("?");
}

void record(std::string call)
{
    std::lock_guard guard(g_lock);
    g_calls.push_back(std::move(call));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    record("fsync " + pathOf(fd));
    return real(fd);
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    static const auto real = reinterpret_cast<int (*)(const char *, const char *)>(::dlsym(RTLD_NEXT, "rename"));
    record(std::string("rename ") + from + " " + to);
    return real(from, to);
}

namespace {

class IniFileFlushTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[communication]\r\nCommPort=0\r\n");
        f.close();
        // The directory as the kernel names it, for the paths /proc gives.
        real = QFileInfo(path).canonicalFilePath().toStdString();
        std::lock_guard guard(g_lock);
        g_calls.clear();
    }
    std::vector<std::string> calls()
    {
        std::lock_guard guard(g_lock);
        return g_calls;
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("KelvoConfig.ini"));
    std::string real;
};

TEST_F(IniFileFlushTest, TheNewFileIsFlushedBeforeItIsRenamedOverTheOld)
{
    TIniFile(path).WriteString(QStringLiteral("communication"), QStringLiteral("CommPort"), QStringLiteral("3"));
    const std::vector<std::string> seen = calls();
    size_t renamed = seen.size();
    std::string temporary;
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::string suffix = " " + real;
        if (seen[i].rfind("rename ", 0) == 0 && seen[i].size() > suffix.size()
            && seen[i].compare(seen[i].size() - suffix.size(), suffix.size(), suffix) == 0) {
            renamed = i;
            temporary = seen[i].substr(7, seen[i].size() - 7 - suffix.size());
        }
    }
    ASSERT_LT(renamed, seen.size()) << "the file was not replaced";
    bool flushed = false;
    for (size_t i = 0; i < renamed; ++i)
        flushed = flushed || seen[i] == "fsync " + temporary;
    EXPECT_TRUE(flushed) << "no fsync of " << temporary << " before its rename";
    // The new name is on the disk too once the write returns: the directory
    // is flushed after the rename.
    const std::string folder = real.substr(0, real.rfind('/'));
    EXPECT_NE(std::find(seen.begin() + static_cast<std::ptrdiff_t>(renamed), seen.end(), "fsync " + folder), seen.end())
        << "no fsync of " << folder << " after the rename";
}

TEST_F(IniFileFlushTest, AFileWithTwoNamesIsFlushedInPlace)
{
    ASSERT_EQ(
        ::link(path.toLocal8Bit().constData(), dir.filePath(QStringLiteral("second")).toLocal8Bit().constData()), 0);
    TIniFile(path).WriteString(QStringLiteral("communication"), QStringLiteral("CommPort"), QStringLiteral("3"));
    const std::vector<std::string> seen = calls();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "fsync " + real), seen.end());
    for (const std::string &call : seen)
        EXPECT_NE(call.rfind("rename ", 0), 0u) << call;
}

} // namespace
