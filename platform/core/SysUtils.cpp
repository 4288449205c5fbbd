#include "platform/core/SysUtils.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

Exception::Exception(const QString &message)
    : std::runtime_error(message.toStdString())
    , Message(message)
{
}

std::optional<int32_t> TryStrToInt(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].unicode() <= ' ' && text[i].unicode() != 0)
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;
    int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        // Hexadecimal may fill all 32 bits (FFFFFFFF is -1); decimal must fit.
        if (value > (base == 16 ? int64_t(0xFFFFFFFF) : int64_t(std::numeric_limits<int32_t>::max()) + 1))
            return std::nullopt;
    }
    if (base == 16) {
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    if (negative)
        return static_cast<int32_t>(-value);
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t StrToInt(const QString &text)
{
    if (auto v = TryStrToInt(text))
        return *v;
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

namespace {
const QDateTime &epoch()
{
    static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0)); // local time
    return e;
}
constexpr double msPerDay = 86400000.0;
} // namespace

TDateTime DateTimeFromQt(const QDateTime &dt)
{
    // Local wall-clock time, so that a stored date means the day the user saw.
    const QDateTime local = dt.toLocalTime();
    const qint64 days = epoch().date().daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / msPerDay;
    return { static_cast<double>(days) + (days < 0 ? -frac : frac) };
}

QDateTime DateTimeToQt(TDateTime dt)
{
    const double whole = std::trunc(dt.Value);
    const double frac = std::fabs(dt.Value - whole);
    const QDate date = epoch().date().addDays(static_cast<qint64>(whole));
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround(frac * msPerDay)) % 86400000);
    return QDateTime(date, time); // local time
}

TDateTime Now()
{
    return DateTimeFromQt(QDateTime::currentDateTime());
}

int32_t VarToInt(const TVariant &v)
{
    struct Visitor
    {
        int32_t operator()(std::monostate) const { return 0; }
        int32_t operator()(const QString &s) const { return StrToInt(s); }
        int32_t operator()(int32_t i) const { return i; }
        int32_t operator()(double d) const { return fromDouble(d); }
        int32_t operator()(TDateTime d) const { return fromDouble(d.Value); }
        int32_t operator()(bool b) const { return b ? -1 : 0; }
        static int32_t fromDouble(double d)
        {
            const double r = std::nearbyint(d);
            if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max()))
                throw EConvertError(QStringLiteral("Invalid variant type conversion"));
            return static_cast<int32_t>(r);
        }
    };
    return std::visit(Visitor {}, v);
}

QString VarToStr(const TVariant &v)
{
    struct Visitor
    {
        QString operator()(std::monostate) const { return {}; }
        QString operator()(const QString &s) const { return s; }
        QString operator()(int32_t i) const { return QString::number(i); }
        QString operator()(double d) const { return QLocale::system().toString(d, 'g', 15); }
        QString operator()(TDateTime d) const
        {
            return QLocale::system().toString(DateTimeToQt(d), QLocale::ShortFormat);
        }
        QString operator()(bool b) const { return b ? QStringLiteral("True") : QStringLiteral("False"); }
    };
    return std::visit(Visitor {}, v);
}

double VarToFloat(const TVariant &v)
{
    struct Visitor
    {
        double operator()(std::monostate) const { return 0.0; }
        double operator()(const QString &s) const
        {
            bool ok = false;
            const double d = QLocale::system().toDouble(s.trimmed(), &ok);
            if (!ok)
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
            return d;
        }
        double operator()(int32_t i) const { return i; }
        double operator()(double d) const { return d; }
        double operator()(TDateTime d) const { return d.Value; }
        double operator()(bool b) const { return b ? -1.0 : 0.0; }
    };
    return std::visit(Visitor {}, v);
}

bool VarToBool(const TVariant &v)
{
    if (const auto *s = std::get_if<QString>(&v)) {
        if (s->compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s->compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    if (const auto *b = std::get_if<bool>(&v))
        return *b;
    return VarToFloat(v) != 0.0;
}

TDateTime VarToDateTime(const TVariant &v)
{
    if (const auto *s = std::get_if<QString>(&v)) {
        const QLocale loc = QLocale::system();
        for (auto fmt : { QLocale::ShortFormat, QLocale::LongFormat }) {
            QDateTime dt = loc.toDateTime(*s, fmt);
            if (dt.isValid())
                return DateTimeFromQt(dt);
            const QDate d = loc.toDate(*s, fmt);
            if (d.isValid())
                return DateTimeFromQt(QDateTime(d, QTime(0, 0)));
        }
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(*s));
    }
    return { VarToFloat(v) };
}

QString ExtractFileDir(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}
