// The settings file's text: finding a value and setting one, and TIniFile on
// top of the file itself (lock, read, replace: IniFileLock.h).
#include "platform/core/IniFiles.h"
#include "platform/core/IniFileLock.h"

#include "platform/core/AnsiString.h"

#include <QList>

#include <algorithm>
#include <cstring>

namespace profile {
namespace {

// Edits and reads INI text held in memory, then applies that to a real file under a lock. The text
// functions split the bytes into lines that are views into the caller's buffer, so that buffer
// must outlive them. A search walks the lines and remembers whether the current section matches; a
// change rebuilds the text from the same lines, with one replaced or a few added. TIniFile opens
// and locks the file, reads it whole, calls these functions and, for a write, puts the new text
// back before the lock is released.
const QByteArrayView utf8Bom("\xEF\xBB\xBF");

// Parsing starts after the mark: left in place, it would hide the '[' of a section on the first
// line.
qsizetype bomLength(QByteArrayView text)
{
    return text.startsWith(utf8Bom) ? utf8Bom.size() : 0;
}

QByteArrayView trimmedBlanks(QByteArrayView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.sliced(b, e - b);
}

// One line: its text and the line break after it ("\r\n", "\n", "\r", or
// nothing at the end of the file), both in the text they came from.
struct Line
{
    QByteArrayView Text;
    QByteArrayView Break;
};

// The line that starts at from; from moves to the next one.
Line nextLine(QByteArrayView text, qsizetype &from)
{
    const char *begin = text.data() + from, *stop = text.data() + text.size();
    const auto *lf = static_cast<const char *>(std::memchr(begin, '\n', static_cast<size_t>(stop - begin)));
    const char *lineEnd = lf ? lf : stop;
    // The search for CR stops at the LF, so a lone CR earlier in the text ends the line first, and
    // for CR LF the CR found is the one just before the LF. "a=1\r\nb" from 0 gives end 3 and next
    // 5.
    const auto *cr = static_cast<const char *>(std::memchr(begin, '\r', static_cast<size_t>(lineEnd - begin)));
    const qsizetype end = (cr ? cr : lineEnd) - text.data();
    qsizetype next = end;
    if (next < text.size())
        next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
    const Line line { text.sliced(from, end - from), text.sliced(end, next - end) };
    from = next;
    return line;
}

// The section name of a "[name]" line, or nothing.
bool sectionOf(QByteArrayView line, QByteArrayView *name)
{
    const QByteArrayView t = trimmedBlanks(line);
    if (!t.startsWith('['))
        return false;
    // The first ']' closes the name and what follows it is ignored: "[ a ] x" gives "a".
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return false;
    *name = trimmedBlanks(t.sliced(1, close - 1));
    return true;
}

// Key and value of a "key=value" line, or nothing.
bool entryOf(QByteArrayView line, QByteArrayView *key, QByteArrayView *value)
{
    const qsizetype eq = line.indexOf('=');
    // Covers both no '=' and an empty key. The first '=' splits the line, so "a=b=c" has the value
    // "b=c". No GBK character has '=' as its second byte, so searching bytes is sound.
    if (eq <= 0)
        return false;
    *key = trimmedBlanks(line.first(eq));
    if (key->isEmpty())
        return false;
    *value = trimmedBlanks(line.sliced(eq + 1));
    return true;
}

bool isAscii(QByteArrayView s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(const QString &s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool sameName(QByteArrayView a, const QString &b)
{
    // Names are ASCII nearly always, and GBK holds ASCII as it is: those
    // compare without a conversion of the file's bytes.
    if (isAscii(a) && isAscii(b))
        return QLatin1String(a.data(), a.size()).compare(b, Qt::CaseInsensitive) == 0;
    return FromAnsi(a.toByteArray()).compare(b, Qt::CaseInsensitive) == 0;
}

QByteArrayView unquoted(QByteArrayView value)
{
    // The size check keeps a lone quote from counting as its own partner. Blanks inside the quotes
    // survive, as trimming came earlier.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

} // namespace

std::optional<QByteArray> FindValue(const QByteArray &text, const QString &section, const QString &key)
{
    bool inSection = false;
    for (qsizetype from = bomLength(text); from < text.size();) {
        const Line line = nextLine(text, from);
        QByteArrayView name, k, v;
        if (sectionOf(line.Text, &name))
            inSection = sameName(name, section);
        else if (inSection && entryOf(line.Text, &k, &v) && sameName(k, key))
            return unquoted(v).first(std::min(unquoted(v).size(), MaxValueSize)).toByteArray();
    }
    return std::nullopt;
}

bool IsWritable(const QString &section, const QString &key, const QString &value)
{
    auto hasBreak = [](const QString &s) { return s.contains(u'\n') || s.contains(u'\r'); };
    const QString k = key.trimmed();
    // Line breaks are looked for in the untrimmed key, because trimming would hide one at either
    // end while WithValue writes the key as given.
    return !hasBreak(section) && !hasBreak(key) && !hasBreak(value) && !section.contains(u']') && !k.isEmpty()
        && !k.contains(u'=') && !k.startsWith(u'[');
}

QByteArray WithValue(const QByteArray &text, const QString &section, const QString &key, const QByteArray &value)
{
    const qsizetype bom = bomLength(text);
    QList<Line> lines;
    for (qsizetype from = bom; from < text.size();)
        lines.append(nextLine(text, from));
    // New lines take the ending of the file's first line.
    const QByteArrayView eol
        = lines.isEmpty() || lines.first().Break.isEmpty() ? QByteArrayView("\r\n") : lines.first().Break;
    // The lines the write adds point into these.
    const QByteArray entry = ToAnsi(key) + '=' + value;
    const QByteArray header = '[' + ToAnsi(section) + ']';

    qsizetype sectionEnd = -1; // index after the last entry of the matching section
    bool inSection = false, written = false;
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        QByteArrayView name, k, v;
        if (sectionOf(lines[i].Text, &name)) {
            // Only the first matching section is searched. A key added there comes before one in a
            // later section of the same name, so FindValue returns the new one.
            if (inSection)
                break;
            inSection = sameName(name, section);
            if (inSection)
                sectionEnd = i + 1;
        } else if (inSection) {
            if (entryOf(lines[i].Text, &k, &v) && sameName(k, key)) {
                // The whole line is replaced, so blanks, quotes and the old letter case of the key
                // go: "Port = '5'" becomes "port=7".
                lines[i].Text = entry;
                if (lines[i].Break.isEmpty())
                    lines[i].Break = eol;
                written = true;
            } else if (!trimmedBlanks(lines[i].Text).isEmpty()) {
                // Blank lines do not move the insertion point, so a new key stays above the gap
                // before the next section. Adding y=2 to a in "[a]\nx=1\n\n[b]\n" inserts at index
                // 2, right after x=1.
                sectionEnd = i + 1;
            }
        }
    }
    if (!written) {
        // The line before an insertion must end in a line break.
        auto terminate = [&](qsizetype i) {
            // The index is -1 when the text has no lines.
            if (i >= 0 && i < lines.size() && lines[i].Break.isEmpty())
                lines[i].Break = eol;
        };
        if (sectionEnd >= 0) {
            terminate(sectionEnd - 1);
            lines.insert(sectionEnd, { entry, eol });
        } else {
            terminate(lines.size() - 1);
            if (!lines.isEmpty() && !trimmedBlanks(lines.last().Text).isEmpty())
                lines.append({ QByteArrayView(), eol });
            lines.append({ header, eol });
            lines.append({ entry, eol });
        }
    }
    QByteArray out;
    // The 8 is room for up to four added line breaks of two bytes: after the old last line, the
    // blank line, the header and the entry.
    out.reserve(text.size() + entry.size() + header.size() + 8);
    out.append(text.constData(), bom);
    for (const Line &l : lines)
        out.append(l.Text).append(l.Break);
    return out;
}

} // namespace profile

[[noreturn]] void inistore::Fail(const QString &what, const QString &fileName, const QString &why)
{
    // The three-argument arg() fills all places at once, so a "%1" in a file name stays as it is.
    throw EIniFileException(QStringLiteral("%1 %2: %3").arg(what, fileName, why));
}

TIniFile::TIniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const QString what = QStringLiteral("Unable to read");
    const inistore::LockedFilePtr file = inistore::OpenLocked(m_fileName, false, what);
    // Null means a missing file; other failures to open have thrown. A key with an empty value
    // gives an empty string, not def.
    if (!file)
        return def;
    QByteArray data;
    QString error;
    if (!inistore::ReadAll(*file, &data, &error))
        inistore::Fail(what, m_fileName, error);
    const std::optional<QByteArray> value = profile::FindValue(data, section, key);
    return value ? FromAnsi(*value) : def;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    write(section, key, value, true);
}

bool TIniFile::WriteNewString(const QString &section, const QString &key, const QString &value)
{
    return write(section, key, value, false);
}

bool TIniFile::write(const QString &section, const QString &key, const QString &value, bool replace)
{
    const QString what = QStringLiteral("Unable to write to");
    // Checked before the open, which would otherwise create a file for a write that is then
    // refused.
    if (!profile::IsWritable(section, key, value))
        inistore::Fail(what, m_fileName, QStringLiteral("invalid name or value"));

    // Held until return, so the check for the key, the read and the replace see no other writer's
    // change. It needs no null check, as a writer creates a missing file.
    const inistore::LockedFilePtr file = inistore::OpenLocked(m_fileName, true, what);
    QByteArray old;
    QString error;
    if (!inistore::ReadAll(*file, &old, &error))
        inistore::Fail(what, m_fileName, error);
    if (!replace && profile::FindValue(old, section, key))
        return false;
    const QByteArray data = profile::WithValue(old, section, key, ToAnsi(value));
    // A larger file would be refused by the next read.
    if (data.size() > profile::MaxFileSize)
        inistore::Fail(what, m_fileName, QStringLiteral("larger than %1 bytes").arg(profile::MaxFileSize));
    if (data == old)
        return true;
    // A rename would leave a file's other hard links on the old content, so such a file is
    // rewritten in place, as is one that ReplaceBeside left unchanged.
    if (inistore::HasOneName(*file) && inistore::ReplaceBeside(*file, data, m_fileName))
        return true;
    inistore::RewriteInPlace(*file, old, data, m_fileName);
    return true;
}
