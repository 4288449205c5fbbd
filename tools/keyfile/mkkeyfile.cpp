// mkkeyfile: makes the customer's key file (key.dtu) for one sector from the
// six key digits, the two bytes and the installation's DES key file.
//
//   mkkeyfile --sector 3 --bytes 5AC3 --deskey deskey.hex [--digits 1234AF] [--output key.dtu] [--force]
//   mkkeyfile --new-deskey deskey.hex
//
// Without --digits the six key digits are read from the first line of
// standard input, which keeps them out of the process list. A sector the
// file holds an entry for already is refused unless --force is given: a
// replaced key makes the cards issued with the old one unreadable.
#include "issuing/KeyFile.h"
#include "tools/keyfile/KeyFileFormat.h"
#include "tools/keyfile/NewDesKey.h"

#include "platform/core/FileAccess.h"
#include "platform/core/SysUtils.h"
#include "shared/sharefun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

// Hex digits with blanks between them allowed; no result unless exactly
// `count` digits.
std::optional<QList<uint8_t>> hexDigits(QString text, int count)
{
    text.remove(QLatin1Char(' '));
    if (text.size() != count)
        return std::nullopt;
    QList<uint8_t> digits;
    for (QChar c : text) {
        const int32_t v = HexDigitValue(c);
        if (v < 0)
            return std::nullopt;
        digits.append(static_cast<uint8_t>(v));
    }
    return digits;
}

int fail(const QString &message, int code)
{
    QTextStream(stderr) << "mkkeyfile: " << message << Qt::endl;
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    KeepMemoryPrivate(); // the installation's key is read into memory
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Makes the key file of one customer sector."));
    parser.addHelpOption();
    const QCommandLineOption sectorOption(
        QStringLiteral("sector"), QStringLiteral("Sector number, 0 to 15."), QStringLiteral("n"));
    const QCommandLineOption digitsOption(QStringLiteral("digits"),
        QStringLiteral("The six key digits as hex digits (default: first line of standard input)."),
        QStringLiteral("hex"));
    const QCommandLineOption bytesOption(
        QStringLiteral("bytes"), QStringLiteral("The two bytes as 4 hex digits."), QStringLiteral("hex"));
    const QCommandLineOption desKeyOption(QStringLiteral("deskey"),
        QStringLiteral("The installation's DES key file (16 hex digits)."), QStringLiteral("file"));
    const QCommandLineOption outputOption(QStringLiteral("output"),
        QStringLiteral("Key file to write (default key.dtu); an existing one keeps its other entries."),
        QStringLiteral("file"), QStringLiteral("key.dtu"));
    const QCommandLineOption forceOption(
        QStringLiteral("force"), QStringLiteral("Replace the sector's entry if the file holds one already."));
    const QCommandLineOption newDesKeyOption(QStringLiteral("new-deskey"),
        QStringLiteral("Makes a new installation key file of 16 random hex digits (mode 0600); never overwrites."),
        QStringLiteral("file"));
    parser.addOptions(
        { sectorOption, digitsOption, bytesOption, desKeyOption, outputOption, forceOption, newDesKeyOption });
    parser.process(app);

    if (parser.isSet(newDesKeyOption)) {
        if (parser.isSet(sectorOption) || parser.isSet(bytesOption) || parser.isSet(desKeyOption))
            return fail(QStringLiteral("--new-deskey makes the installation key alone (see --help)"), 2);
        if (const std::optional<QString> error = keyfile::WriteNewDesKeyFile(parser.value(newDesKeyOption)))
            return fail(*error, 1);
        QTextStream(stdout) << parser.value(newDesKeyOption) << ": new installation key" << Qt::endl;
        return 0;
    }

    if (!parser.isSet(sectorOption) || !parser.isSet(bytesOption) || !parser.isSet(desKeyOption))
        return fail(QStringLiteral("--sector, --bytes and --deskey are required (see --help)"), 2);
    bool sectorOk = false;
    const int sector = parser.value(sectorOption).toInt(&sectorOk, 10);
    if (!sectorOk || !rfic::IsCardSector(sector))
        return fail(QStringLiteral("the sector must be a number from 0 to 15"), 2);

    QString digitsText = parser.value(digitsOption);
    if (!parser.isSet(digitsOption))
        digitsText = QTextStream(stdin).readLine();
    const std::optional<QList<uint8_t>> digits = hexDigits(digitsText, 6);
    if (!digits)
        return fail(QStringLiteral("the key digits must be six hex digits"), 2);
    const std::optional<QList<uint8_t>> bytes = hexDigits(parser.value(bytesOption), 4);
    if (!bytes)
        return fail(QStringLiteral("the two bytes must be four hex digits"), 2);

    const std::optional<rfic::DesBlock> desKey = keyfile::ReadDesKeyFile(parser.value(desKeyOption));
    if (!desKey)
        return fail(keyfile::DesKeyFileError(parser.value(desKeyOption)), 1);

    rfic::SectorPin pin;
    pin.Sector = sector;
    for (int i = 0; i < 6; ++i)
        pin.Digits[i] = (*digits)[i];
    pin.Byte1 = static_cast<uint8_t>(((*bytes)[0] << 4) | (*bytes)[1]);
    pin.Byte2 = static_cast<uint8_t>(((*bytes)[2] << 4) | (*bytes)[3]);
    try {
        if (!keyfile::WriteKeyFile(parser.value(outputOption), pin, *desKey, parser.isSet(forceOption)))
            return fail(QStringLiteral("%1 holds an entry %2 for sector %3 already; nothing written "
                                       "(--force replaces it, and cards issued with the old key no longer open)")
                            .arg(parser.value(outputOption), KeyEntryName(sector))
                            .arg(sector),
                1);
    } catch (const Exception &e) {
        // A key file this user may not write: which group would.
        const auto denial = fileaccess::AccessDenial(parser.value(outputOption), fileaccess::TAccess::Write);
        return fail(denial ? fileaccess::AccessDenialTextEn(*denial, fileaccess::TAccess::Write) : e.Message, 1);
    }
    QTextStream(stdout) << parser.value(outputOption) << ": sector " << sector << ", entry " << KeyEntryName(sector)
                        << Qt::endl;
    return 0;
}
