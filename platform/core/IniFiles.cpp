#include "platform/core/IniFiles.h"

#include "platform/core/AnsiString.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxValue = 2047;

QByteArray trimmedBlanks(const QByteArray &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.mid(b, e - b);
}

// The section name of a "[name]" line, or nothing.
bool sectionOf(const QByteArray &line, QByteArray *name)
{
    const QByteArray t = trimmedBlanks(line);
    if (!t.startsWith('['))
        return false;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return false;
    *name = trimmedBlanks(t.mid(1, close - 1));
    return true;
}

// Key and value of a "key=value" line, or nothing.
bool entryOf(const QByteArray &line, QByteArray *key, QByteArray *value)
{
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0)
        return false;
    *key = trimmedBlanks(line.left(eq));
    if (key->isEmpty())
        return false;
    *value = trimmedBlanks(line.mid(eq + 1));
    return true;
}

bool sameName(const QByteArray &a, const QString &b)
{
    return FromAnsi(a).compare(b, Qt::CaseInsensitive) == 0;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Reads the whole file; false with error set when it exists but cannot be read.
bool readAll(const QString &fileName, QByteArray *data, bool *exists, QString *error)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *exists = errno != ENOENT && errno != ENOTDIR;
        if (!*exists)
            return true;
        *error = errnoText();
        return false;
    }
    *exists = true;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = errnoText();
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data->append(buf, n);
    }
    ::close(fd);
    return true;
}

bool writeAllFd(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    QByteArray data;
    bool exists = false;
    QString error;
    if (!readAll(m_fileName, &data, &exists, &error))
        throw EIniFileException(QStringLiteral("Unable to read %1: %2").arg(m_fileName, error));
    bool inSection = false;
    for (const QByteArray &line : data.split('\n')) {
        QByteArray name, k, v;
        if (sectionOf(line, &name)) {
            inSection = sameName(name, section);
        } else if (inSection && entryOf(line, &k, &v) && sameName(k, key)) {
            return FromAnsi(v.left(kMaxValue));
        }
    }
    return def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QByteArray sec = ToAnsi(section), k = ToAnsi(key), v = ToAnsi(value);
    if (v.contains('\n') || v.contains('\r') || k.contains('\n') || k.contains('=') || sec.contains('\n')
        || sec.contains(']'))
        throw EIniFileException(QStringLiteral("Unable to write to %1: invalid name or value").arg(m_fileName));

    QByteArray data;
    bool exists = false;
    QString error;
    if (!readAll(m_fileName, &data, &exists, &error))
        throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(m_fileName, error));

    const QByteArray path = QFile::encodeName(m_fileName);
    mode_t mode = 0644;
    if (exists) {
        struct stat st
        {
        };
        if (::stat(path.constData(), &st) != 0)
            throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(m_fileName, errnoText()));
        // A file without any write bit is read-only, for root as well.
        if ((st.st_mode & 0222) == 0 || ::access(path.constData(), W_OK) != 0)
            throw EIniFileException(QStringLiteral("Unable to write to %1: read-only file").arg(m_fileName));
        mode = st.st_mode & 07777;
    }

    // Lines keep their own endings, so every line the write does not touch
    // stays byte for byte; new lines take the ending of the file's first line.
    QList<QByteArray> lines; // each with its line break, the last maybe without
    for (qsizetype from = 0; from < data.size();) {
        const qsizetype nl = data.indexOf('\n', from);
        const qsizetype to = nl < 0 ? data.size() : nl + 1;
        lines.append(data.mid(from, to - from));
        from = to;
    }
    const QByteArray eol = lines.isEmpty() || lines.first().endsWith("\r\n") || !lines.first().endsWith('\n')
        ? QByteArrayLiteral("\r\n")
        : QByteArrayLiteral("\n");
    auto content = [](const QByteArray &line) {
        QByteArray c = line;
        while (c.endsWith('\n') || c.endsWith('\r'))
            c.chop(1);
        return c;
    };
    // A line ends with its line feed; a lone carriage return at the end of
    // the file ends nothing.
    auto lineBreak
        = [&](const QByteArray &line) { return line.endsWith('\n') ? line.mid(content(line).size()) : QByteArray(); };

    const QByteArray entry = k + '=' + v;
    qsizetype sectionEnd = -1; // index after the last entry of the matching section
    bool inSection = false, written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        const QByteArray line = content(lines[i]);
        QByteArray name, lk, lv;
        if (sectionOf(line, &name)) {
            if (inSection)
                break;
            inSection = sameName(name, section);
            if (inSection)
                sectionEnd = i + 1;
        } else if (inSection) {
            if (entryOf(line, &lk, &lv) && sameName(lk, key)) {
                lines[i] = entry + (lineBreak(lines[i]).isEmpty() ? eol : lineBreak(lines[i]));
                written = true;
            } else if (!trimmedBlanks(line).isEmpty()) {
                sectionEnd = i + 1;
            }
        }
    }
    if (!written) {
        // The line before an insertion must end in a line break.
        auto terminate = [&](qsizetype i) {
            if (i >= 0 && i < lines.size() && lineBreak(lines[i]).isEmpty())
                lines[i] += eol;
        };
        if (sectionEnd >= 0) {
            terminate(sectionEnd - 1);
            lines.insert(sectionEnd, entry + eol);
        } else {
            terminate(lines.size() - 1);
            if (!lines.isEmpty() && !trimmedBlanks(content(lines.last())).isEmpty())
                lines.append(eol);
            lines.append('[' + sec + ']' + eol);
            lines.append(entry + eol);
        }
    }
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l;

    // Write beside the file and rename over it: a crash at any moment leaves
    // the old file or the new one.
    const QFileInfo info(m_fileName);
    QByteArray tmpl
        = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(m_fileName, errnoText()));
    const bool ok = writeAllFd(fd, out) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!ok || ::rename(tmpl.constData(), path.constData()) != 0) {
        errno = ok ? errno : savedErrno;
        const QString why = errnoText();
        ::unlink(tmpl.constData());
        throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(m_fileName, why));
    }
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}
