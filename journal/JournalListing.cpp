/*
 * Renders journal rows as a text table, as CSV and as cells for a window, and parses the filter
 * typed for them. One column list drives every listing: headings and cells are both read from it
 * in order, with a plain value for cardtool and, where given, another for the window. Cell text
 * then passes through ListingText, which makes control and direction characters visible, before it
 * is cut for the table or quoted for CSV. The filter parser gives either a filter or a message for
 * the user.
 */
#include "journal/JournalListing.h"

#include "shared/sharefun.h"

#include <QDateTime>
#include <QStringList>

namespace {

// The result in the window's words.
QString shownStatus(const QString &status)
{
    static const std::pair<QString, QString> results[] = {
        { QStringLiteral("issued"), QStringLiteral("已发卡") },
        { QStringLiteral("failed"), QStringLiteral("写卡失败") },
        // Nobody saw its write end: the card, laid again, decides.
        { QStringLiteral("pending"), QStringLiteral("待核对（请重新放卡）") },
        { QStringLiteral("replaced"), QStringLiteral("已被替换") },
    };
    for (const auto &[stored, shown] : results)
        if (status == stored)
            return shown;
    // A status the table does not know is shown as stored rather than hidden.
    return status;
}

QString localTime(const QString &utc)
{
    const QDateTime time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : utc;
}

QString optionalNumber(const std::optional<int32_t> &value)
{
    // No value gives an empty cell, so that it can be told from a recorded 0.
    return value ? QString::number(*value) : QString();
}

// One column of the listings: its heading in cardtool and in the window,
// the value as cardtool gives it, and as the window shows it where that
// differs.
struct TListingColumn
{
    QString Heading;
    QString ViewHeading;
    QString (*Cell)(const TJournalRow &row);
    // Null where the window shows the same text as Cell; viewFields falls back to it.
    QString (*ViewCell)(const TJournalRow &row) = nullptr;
};

const std::vector<TListingColumn> &listingColumns()
{
    // The order here is the column order of the table, both CSV forms and the window. Since a
    // heading stands beside its cell function, a column added or moved here stays aligned
    // everywhere. The port is stored from zero: 0 is shown as COM1.
    static const std::vector<TListingColumn> columns {
        { QStringLiteral("time (UTC)"), QStringLiteral("时间"), [](const TJournalRow &r) { return r.Time; },
            [](const TJournalRow &r) { return localTime(r.Time); } },
        { QStringLiteral("station"), QStringLiteral("工作站"), [](const TJournalRow &r) { return r.Card.Station; } },
        { QStringLiteral("operator"), QStringLiteral("操作员"), [](const TJournalRow &r) { return r.Card.Operator; } },
        { QStringLiteral("port"), QStringLiteral("通讯口"),
            [](const TJournalRow &r) { return QStringLiteral("COM%1").arg(r.Card.Port + 1); } },
        { QStringLiteral("card serial"), QStringLiteral("卡序列号"),
            [](const TJournalRow &r) { return r.Card.Serial; } },
        { QStringLiteral("sector"), QStringLiteral("扇区号"),
            [](const TJournalRow &r) { return optionalNumber(r.Card.Sector); } },
        { QStringLiteral("unit code"), QStringLiteral("单位编码"),
            [](const TJournalRow &r) { return r.Card.UnitCode; } },
        { QStringLiteral("card number"), QStringLiteral("卡号"),
            [](const TJournalRow &r) { return CardNumberText(r.Card.CardNumber); } },
        { QStringLiteral("card number (decimal)"), QStringLiteral("卡号（十进制）"),
            [](const TJournalRow &r) { return QString::number(r.Card.CardNumber); } },
        { QStringLiteral("version"), QStringLiteral("版本号"), [](const TJournalRow &r) { return r.Card.Version; } },
        { QStringLiteral("subsidiary code"), QStringLiteral("附属代码"),
            [](const TJournalRow &r) { return r.Card.SubCode; } },
        { QStringLiteral("function attribute"), QStringLiteral("功能属性"),
            [](const TJournalRow &r) { return r.Card.FuncAttr; } },
        { QStringLiteral("identity code"), QStringLiteral("个人身份码"),
            [](const TJournalRow &r) { return r.Card.IdentityCode; } },
        { QStringLiteral("result"), QStringLiteral("结果"), [](const TJournalRow &r) { return r.Status; },
            [](const TJournalRow &r) { return shownStatus(r.Status); } },
        { QStringLiteral("library status"), QStringLiteral("卡库返回值"),
            [](const TJournalRow &r) { return optionalNumber(r.LibraryStatus); } },
    };
    return columns;
}

QStringList header()
{
    QStringList headings;
    for (const TListingColumn &c : listingColumns())
        headings << c.Heading;
    return headings;
}

// Gives the stored values: the time stays in UTC and the result keeps its stored word, unlike
// viewFields.
QStringList fields(const TJournalRow &row)
{
    QStringList cells;
    for (const TListingColumn &c : listingColumns())
        cells << c.Cell(row);
    return cells;
}

// One CSV cell. A cell a spreadsheet would take for a formula (=, +, -, @,
// tab, CR first) is led by an apostrophe, so that a station or login name
// stays text; a whole number (a negative library status) stays a number.
QString csvCell(QString text)
{
    bool number = false;
    // Only the success flag matters: "-5" converts and stays as it is, "-5a" does not and becomes
    // "'-5a".
    text.toLongLong(&number);
    if (!number && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text[0]))
        text.prepend(u'\'');
    // Quoting comes after the apostrophe, which so lands inside the quotes: =a,b becomes "'=a,b".
    // Inner quotes are doubled, so a"b becomes "a""b".
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        text = u'"' + text.replace(u'"', QStringLiteral("\"\"")) + u'"';
    return text;
}

// A table cell longer than this is cut: one long value must not widen a
// column of every row.
constexpr qsizetype TableCellLimit = 40;

QString cut(const QString &text)
{
    if (text.size() <= TableCellLimit)
        return text;
    // One place is left for the ellipsis: 41 characters become 39 and "…". If the unit at index 39
    // is the second half of a pair, its first half at 38 would be left alone, so only 38 are kept.
    qsizetype keep = TableCellLimit - 1;
    // Never half of a surrogate pair.
    if (text[keep].isLowSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("…");
}

// The direction marks, embeddings, overrides and isolates of Unicode, which can make a cell read
// in another order than it is stored. The line and paragraph separators at the end of the test do
// not reorder, but would break a line.
bool reordersText(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x2028 || c == 0x2029;
}

} // namespace

QString ListingText(const QString &text, ListingLineBreaks breaks)
{
    QString out;
    out.reserve(text.size());
    // Walks whole code points, so a character outside the 16-bit range is tested and copied in one
    // piece. Controls below 0x20 map to their pictures at 0x2400 (0x1B gives U+241B), and DEL has
    // its own at 0x2421. The others have no picture and are spelled out: 0x85 gives "<U+0085>".
    // The text can grow by this, so lengths are to be taken from the result.
    for (const char32_t c : text.toUcs4()) {
        if (breaks == ListingLineBreaks::Keep && (c == u'\n' || c == u'\t'))
            out += QChar(c);
        else if (c < 0x20)
            out += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            out += QChar(char16_t(0x2421));
        else if ((c >= 0x80 && c < 0xA0) || reordersText(c))
            out += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString JournalTable(const std::vector<TJournalRow> &rows)
{
    std::vector<QStringList> lines { header() };
    for (const TJournalRow &row : rows) {
        QStringList cells = fields(row);
        // Made visible first and cut second, since a replaced character can take eight places and
        // the limit must hold for what is printed. With line breaks shown as pictures, a row stays
        // on one line.
        for (QString &cell : cells)
            cell = cut(ListingText(cell, ListingLineBreaks::Show));
        lines.push_back(cells);
    }
    // The heading line is there even without rows, so front() is valid; every line has the same
    // columns, so the index fits.
    std::vector<qsizetype> widths(size_t(lines.front().size()), 0);
    for (const QStringList &line : lines)
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[size_t(i)] = qMax(widths[size_t(i)], line[i].size());
    QString out;
    for (const QStringList &line : lines) {
        QString text;
        // Each column but the last is padded to its widest cell plus two spaces.
        for (qsizetype i = 0; i < line.size(); ++i)
            text += i + 1 < line.size() ? line[i].leftJustified(widths[size_t(i)] + 2) : line[i];
        out += text.trimmed() + u'\n';
    }
    return out;
}

namespace {

// The lines of a CSV file, each cell made safe and quoted, in UTF-8 with a
// byte order mark, by which a spreadsheet tells UTF-8 from the system's
// own code page.
QByteArray csvFile(const std::vector<QStringList> &lines)
{
    QString out;
    for (const QStringList &cells : lines) {
        QStringList quoted;
        // csvCell must come last, as it decides on the final text. Line feeds and tabs are kept
        // and the feeds quoted, while a carriage return has already become its picture.
        for (const QString &cell : cells)
            quoted << csvCell(ListingText(cell, ListingLineBreaks::Keep));
        out += quoted.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// A row's cells as the window shows them, before they are made safe.
QStringList viewFields(const TJournalRow &row)
{
    QStringList cells;
    for (const TListingColumn &c : listingColumns())
        cells << (c.ViewCell ? c.ViewCell(row) : c.Cell(row));
    return cells;
}

} // namespace

QByteArray JournalCsv(const std::vector<TJournalRow> &rows)
{
    // cardtool's form: its own headings with UTC times and stored result words.
    std::vector<QStringList> lines { header() };
    for (const TJournalRow &row : rows)
        lines.push_back(fields(row));
    return csvFile(lines);
}

QByteArray JournalViewCsv(const std::vector<TJournalRow> &rows)
{
    // The window's headings and values. The cells are taken from viewFields, not JournalViewCells,
    // because csvFile makes them safe itself and keeps their line breaks.
    std::vector<QStringList> lines { JournalViewHeader() };
    for (const TJournalRow &row : rows)
        lines.push_back(viewFields(row));
    return csvFile(lines);
}

std::optional<int32_t> CardNumberFromHex(const QString &text)
{
    QString digits = text;
    digits.remove(u' ');
    // Six digits are at most 0xFFFFFF, so the conversion below cannot overflow an int32_t. "00 01
    // 02" gives 258, and a short "1F" gives 31.
    if (digits.isEmpty() || digits.size() > 6)
        return std::nullopt;
    // Digits only: toInt alone would take a sign and "0x" too.
    for (QChar c : digits)
        if (HexDigitValue(c) < 0)
            return std::nullopt;
    return digits.toInt(nullptr, 16);
}

QStringList JournalViewHeader()
{
    QStringList headings;
    for (const TListingColumn &c : listingColumns())
        headings << c.ViewHeading;
    return headings;
}

QStringList JournalViewCells(const TJournalRow &row)
{
    QStringList cells = viewFields(row);
    // Line breaks are shown as pictures here, so a cell stays on one line.
    for (QString &cell : cells)
        cell = ListingText(cell, ListingLineBreaks::Show);
    return cells;
}

std::variant<TJournalFilter, QString> JournalFilterFrom(const QString &cardNumber, const QString &serial)
{
    TJournalFilter filter;
    // A blank field leaves CardNumber unset, which is no error. Text that is not blank but does
    // not parse ends with the message instead of a filter.
    if (!cardNumber.trimmed().isEmpty()) {
        filter.CardNumber = CardNumberFromHex(cardNumber);
        if (!filter.CardNumber)
            return QStringLiteral("卡号只能输入1到6位十六进制数字，如“00 01 02”。");
    }
    // Spaces may stand anywhere and the case is free: "de ad" becomes "DEAD". An empty field gives
    // empty SerialDigits, and an odd number of digits is accepted.
    QString digits = serial;
    digits.remove(u' ');
    for (QChar c : digits)
        if (!(c >= u'0' && c <= u'9') && !QStringLiteral("ABCDEFabcdef").contains(c))
            return QStringLiteral("卡序列号只能输入十六进制数字，如“DE AD”。");
    filter.SerialDigits = digits.toUpper();
    return filter;
}
