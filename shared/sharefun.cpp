#include "shared/sharefun.h"

#include "platform/core/AnsiString.h"
#include "platform/core/FileAccess.h"
#include "platform/core/IniFiles.h"
#include "platform/core/SysUtils.h"
#include "shared/sharevar.h"

#include <QFile>
#include <QLocale>

#include <cstdio>

namespace {

QLocale userLocale()
{
    QLocale loc = QLocale::system();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc;
}

// The user's formats, made safe for a round trip: a two-digit year would
// lose the century, and a time-zone name is no part of a stored time.
QString dateFormat()
{
    QString f = userLocale().dateFormat(QLocale::ShortFormat);
    if (!f.contains(QLatin1String("yyyy")))
        f.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return f;
}

QString timeFormat()
{
    QString f = userLocale().timeFormat(QLocale::LongFormat);
    f.remove(u't');
    return f.trimmed();
}

QString dateTimeFormat()
{
    return dateFormat() + u' ' + timeFormat();
}

TVariant parseDate(const QString &text, int32_t kind)
{
    const QLocale loc = userLocale();
    const QString s = text.trimmed();
    if (!s.isEmpty()) {
        if (kind == ivkTime) {
            const QTime t = loc.toTime(s, timeFormat());
            if (t.isValid())
                return TDateTime { t.msecsSinceStartOfDay() / 86400000.0 };
        } else {
            if (kind == ivkDateTime) {
                const QDateTime dt = loc.toDateTime(s, dateTimeFormat());
                if (dt.isValid())
                    return DateTimeFromQt(dt);
            }
            const QDate d = loc.toDate(s, dateFormat());
            if (d.isValid())
                return DateTimeFromQt(QDateTime(d, QTime(0, 0)));
        }
    }
    return Now();
}

QString formatDate(TDateTime value, int32_t kind)
{
    const QLocale loc = userLocale();
    const QDateTime dt = DateTimeToQt(value);
    switch (kind) {
    case ivkDate:
        return loc.toString(dt.date(), dateFormat());
    case ivkTime:
        return loc.toString(dt.time(), timeFormat());
    default:
        return loc.toString(dt, dateTimeFormat());
    }
}

QString readText(const TIniFile &ini, const QString &section, const QString &key)
{
    return ini.ReadString(section, key, QString());
}

TIniErrorReporter &reporter()
{
    static TIniErrorReporter r;
    return r;
}

void report(const QString &text)
{
    if (reporter())
        reporter()(text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// The box's text, and below it, where a permission is the cause, the file
// and the group to join.
void report(const QString &text, fileaccess::TAccess access)
{
    QString message = text;
    if (const auto denial = fileaccess::AccessDenial(SettingsFileName(), access))
        message += u'\n' + fileaccess::AccessDenialText(*denial, access);
    report(message);
}

} // namespace

void SetIniErrorReporter(TIniErrorReporter r)
{
    reporter() = std::move(r);
}

QString SettingsFileName()
{
    if (!ActiveIniFile.isEmpty())
        return ActiveIniFile;
    return AppPath + (AppPath.endsWith(u'/') ? QString() : QStringLiteral("/")) + QStringLiteral("KelvoConfig.ini");
}

TVariant ReadIniValue(int32_t kind, const QString &section, const QString &key)
{
    if (kind < ivkText || kind > ivkTime)
        return {};
    try {
        const TIniFile ini(SettingsFileName());
        const QString text = readText(ini, section, key);
        switch (kind) {
        case ivkText:
            return text;
        case ivkInteger:
            return TryStrToInt(text).value_or(0);
        case ivkFloat: {
            bool ok = false;
            const double d = userLocale().toDouble(text.trimmed(), &ok);
            return ok ? d : 0.0;
        }
        case ivkBoolean:
            return TryStrToInt(text).value_or(0) != 0;
        default:
            return parseDate(text, kind);
        }
    } catch (const std::exception &) {
        report(QStringLiteral("Read ini file error!"), fileaccess::TAccess::Read);
        return {};
    }
}

bool WriteIniValue(int32_t kind, const QString &section, const QString &key, const TVariant &value)
{
    if (kind < ivkText || kind > ivkTime)
        return false;
    try {
        QString text;
        switch (kind) {
        case ivkText:
            text = VarToStr(value);
            break;
        case ivkInteger:
            text = QString::number(VarToInt(value));
            break;
        case ivkFloat:
            text = userLocale().toString(VarToFloat(value), 'g', 15);
            break;
        case ivkBoolean:
            text = VarToBool(value) ? QStringLiteral("1") : QStringLiteral("0");
            break;
        default:
            text = formatDate(VarToDateTime(value), kind);
            break;
        }
        TIniFile ini(SettingsFileName());
        ini.WriteString(section, key, text);
        return true;
    } catch (const std::exception &) {
        report(QStringLiteral("Write ini file error!"), fileaccess::TAccess::Write);
        return false;
    }
}

void LoadSystemConfig()
{
    // A failed read gives the empty value, which converts to 0 or the empty text.
    auto toInt = [](const TVariant &v) { return std::holds_alternative<int32_t>(v) ? std::get<int32_t>(v) : 0; };
    ReaderInfo.ReaderType
        = toInt(ReadIniValue(ivkInteger, QStringLiteral("communication"), QStringLiteral("ReaderType")));
    ReaderInfo.CardType = VarToStr(ReadIniValue(ivkText, QStringLiteral("communication"), QStringLiteral("Cardtype")));
    ReaderInfo.CommPort = toInt(ReadIniValue(ivkInteger, QStringLiteral("communication"), QStringLiteral("CommPort")));
    ReaderInfo.Baud = toInt(ReadIniValue(ivkInteger, QStringLiteral("communication"), QStringLiteral("baund")));
    BeepOk = toInt(ReadIniValue(ivkInteger, QStringLiteral("SysConfig"), QStringLiteral("BEEPOK")));
    // BEEPERR is stored as text; one that is missing or no whole number is 0,
    // so that start-up always goes on.
    BeepErr = TryStrToInt(VarToStr(ReadIniValue(ivkText, QStringLiteral("SysConfig"), QStringLiteral("BEEPERR"))))
                  .value_or(0);
}

void InitSystem()
{
    LoadSystemConfig();
}

bool LoadDesKey(const QString &fileName)
{
    // A FIFO or a device in its place cannot hold up the start. One byte
    // more than a key file may hold, so that a longer one is refused.
    const std::optional<QByteArray> text = ReadRegularFile(fileName, DesKeyFileMaxSize + 1);
    if (!text)
        return false;
    const std::optional<std::array<uint8_t, 8>> key = DesKeyFromText(*text);
    if (!key)
        return false;
    DesKey = *key;
    return true;
}

std::optional<std::array<uint8_t, 8>> DesKeyFromText(const QByteArray &text)
{
    if (text.size() < 16 || text.size() > DesKeyFileMaxSize)
        return std::nullopt;
    std::array<uint8_t, 8> key {};
    for (int i = 0; i < 16; ++i) {
        const int32_t v = HexDigitValue(QLatin1Char(text[i]));
        if (v < 0)
            return std::nullopt;
        key[i / 2] = static_cast<uint8_t>((key[i / 2] << 4) | v);
    }
    for (qsizetype i = 16; i < text.size(); ++i)
        if (!QByteArrayView(" \t\r\n").contains(text[i]))
            return std::nullopt;
    return key;
}

int32_t HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

int32_t HexCharValue(char c)
{
    return c >= 'a' && c <= 'f' ? -1 : HexDigitValue(QLatin1Char(c));
}

QString HexByteText(const uint8_t *bytes, int count, const QString &separator)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += separator;
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString CardNumberText(int32_t cardNumber)
{
    const uint8_t bytes[3] = { uint8_t(cardNumber >> 16), uint8_t(cardNumber >> 8), uint8_t(cardNumber) };
    return HexByteText(bytes, 3);
}

namespace {
bool onlyControlOrBlank(const QByteArray &text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) > 32)
            return false;
    return true;
}
} // namespace

void RemoveSpaces(QByteArray &text)
{
    if (onlyControlOrBlank(text)) {
        text.clear();
        return;
    }
    text.replace(' ', QByteArray());
}

QByteArray RightChars(const QByteArray &text, int32_t count)
{
    if (onlyControlOrBlank(text) || count <= 0)
        return {};
    return text.right(count);
}
