#include "journal/JournalListing.h"

#include "shared/sharefun.h"

#include <QDateTime>
#include <QStringList>

namespace {

const QStringList Header { QStringLiteral("time (UTC)"), QStringLiteral("station"), QStringLiteral("operator"),
    QStringLiteral("port"), QStringLiteral("card serial"), QStringLiteral("sector"), QStringLiteral("unit code"),
    QStringLiteral("card number"), QStringLiteral("card number (decimal)"), QStringLiteral("version"),
    QStringLiteral("subsidiary code"), QStringLiteral("function attribute"), QStringLiteral("identity code"),
    QStringLiteral("result"), QStringLiteral("library status") };

QStringList fields(const TJournalRow &row)
{
    const TJournalCard &c = row.Card;
    const int32_t n = c.CardNumber;
    const QString number = CardNumberText(n);
    return { row.Time, c.Station, c.Operator, QStringLiteral("COM%1").arg(c.Port + 1), c.Serial,
        c.Sector ? QString::number(*c.Sector) : QString(), c.UnitCode, number, QString::number(n), c.Version, c.SubCode,
        c.FuncAttr, c.IdentityCode, row.Status, row.LibraryStatus ? QString::number(*row.LibraryStatus) : QString() };
}

// One CSV cell. A cell a spreadsheet would take for a formula (=, +, -, @,
// tab, CR first) is led by an apostrophe, so that a station or login name
// stays text; a whole number (a negative library status) stays a number.
QString csvCell(QString text)
{
    bool number = false;
    text.toLongLong(&number);
    if (!number && !text.isEmpty() && QStringLiteral("=+-@\t\r").contains(text[0]))
        text.prepend(u'\'');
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
    qsizetype keep = TableCellLimit - 1;
    // Never half of a surrogate pair.
    if (text[keep].isLowSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral("…");
}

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
    std::vector<QStringList> lines { Header };
    for (const TJournalRow &row : rows) {
        QStringList cells = fields(row);
        for (QString &cell : cells)
            cell = cut(ListingText(cell, ListingLineBreaks::Show));
        lines.push_back(cells);
    }
    std::vector<qsizetype> widths(size_t(Header.size()), 0);
    for (const QStringList &line : lines)
        for (qsizetype i = 0; i < line.size(); ++i)
            widths[size_t(i)] = qMax(widths[size_t(i)], line[i].size());
    QString out;
    for (const QStringList &line : lines) {
        QString text;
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
        for (const QString &cell : cells)
            quoted << csvCell(ListingText(cell, ListingLineBreaks::Keep));
        out += quoted.join(u',') + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

// A row's cells as the window shows them, before they are made safe.
QStringList viewFields(const TJournalRow &row)
{
    QStringList cells = fields(row);
    const QDateTime time = QDateTime::fromString(row.Time, Qt::ISODateWithMs);
    if (time.isValid())
        cells[0] = time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    static const std::pair<QString, QString> results[] = {
        { QStringLiteral("issued"), QStringLiteral("已发卡") },
        { QStringLiteral("failed"), QStringLiteral("写卡失败") },
        // Nobody saw its write end: the card, laid again, decides.
        { QStringLiteral("pending"), QStringLiteral("待核对（请重新放卡）") },
        { QStringLiteral("replaced"), QStringLiteral("已被替换") },
    };
    for (const auto &[status, shown] : results)
        if (row.Status == status)
            cells[13] = shown;
    return cells;
}

} // namespace

QByteArray JournalCsv(const std::vector<TJournalRow> &rows)
{
    std::vector<QStringList> lines { Header };
    for (const TJournalRow &row : rows)
        lines.push_back(fields(row));
    return csvFile(lines);
}

QByteArray JournalViewCsv(const std::vector<TJournalRow> &rows)
{
    std::vector<QStringList> lines { JournalViewHeader() };
    for (const TJournalRow &row : rows)
        lines.push_back(viewFields(row));
    return csvFile(lines);
}

std::optional<int32_t> CardNumberFromHex(const QString &text)
{
    QString digits = text;
    digits.remove(u' ');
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
    return { QStringLiteral("时间"), QStringLiteral("工作站"), QStringLiteral("操作员"), QStringLiteral("通讯口"),
        QStringLiteral("卡序列号"), QStringLiteral("扇区号"), QStringLiteral("单位编码"), QStringLiteral("卡号"),
        QStringLiteral("卡号（十进制）"), QStringLiteral("版本号"), QStringLiteral("附属代码"),
        QStringLiteral("功能属性"), QStringLiteral("个人身份码"), QStringLiteral("结果"),
        QStringLiteral("卡库返回值") };
}

QStringList JournalViewCells(const TJournalRow &row)
{
    QStringList cells = viewFields(row);
    for (QString &cell : cells)
        cell = ListingText(cell, ListingLineBreaks::Show);
    return cells;
}

std::variant<TJournalFilter, QString> JournalFilterFrom(const QString &cardNumber, const QString &serial)
{
    TJournalFilter filter;
    if (!cardNumber.trimmed().isEmpty()) {
        filter.CardNumber = CardNumberFromHex(cardNumber);
        if (!filter.CardNumber)
            return QStringLiteral("卡号只能输入1到6位十六进制数字，如“00 01 02”。");
    }
    QString digits = serial;
    digits.remove(u' ');
    for (QChar c : digits)
        if (!(c >= u'0' && c <= u'9') && !QStringLiteral("ABCDEFabcdef").contains(c))
            return QStringLiteral("卡序列号只能输入十六进制数字，如“DE AD”。");
    filter.SerialDigits = digits.toUpper();
    return filter;
}
