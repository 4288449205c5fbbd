// cardtool: reads the management card on the reader and shows its record.
//
//   cardtool --port 0 [--baud 115200] [--keyfile key.dtu] [--deskey deskey.hex]
//   cardtool --journal [--csv] | --journal-find <card number>   (see JournalCommand.h)
//   cardtool --journal-setup "<connection string>" [--station-role <role>]   (see JournalSetup.h)
//
// The key file and the DES key file default to the ones beside the program,
// where the issuing program keeps them. Exit status: 0 for a management card
// whose record checks, 1 when the reader or the card fails, 2 for bad
// arguments or key files, 3 for a card that is not a valid management card.
#include "devices/iccrf/iccrf_ext.h"
#include "devices/rfic/CardLayout.h"
#include "platform/core/SysUtils.h"
#include "shared/ShareApi.h"
#include "shared/sharefun.h"
#include "tools/cardtool/JournalCommand.h"
#include "tools/cardtool/JournalSetup.h"
#include "tools/keyfile/KeyFileFormat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <optional>

namespace {

// The statuses of reading a card. The journal commands return numbers of their own, which main
// passes on unchanged.
enum ExitCode { ExitOk = 0, ExitReader = 1, ExitUsage = 2, ExitNotManagementCard = 3 };

int fail(const QString &message, int code)
{
    QTextStream(stderr) << "cardtool: " << message << Qt::endl;
    return code;
}

// Closes the reader whichever way the tool ends.
class Reader
{
public:
    explicit Reader(int32_t handle)
        : m_handle(handle)
    {
    }
    ~Reader()
    {
        // A handle of 0 or below is an error from rf_init, with nothing to close.
        if (m_handle > 0)
            rf_exit(m_handle);
    }
    // A copy would close the same handle a second time.
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    int32_t Handle() const { return m_handle; }

private:
    int32_t m_handle = 0;
};

// Selects a card, opens the sector with the customer key or failing that the transport key, reads
// the record block, settles the journal by it and prints the fields. The result is ExitOk only
// when the check byte is right and the kind is 1.
int readCard(int32_t port, int32_t baud, const rfic::SectorPin &pin, const QString &programDir)
{
    // Held by an object from the start, so that each return below closes the port.
    Reader reader(rf_init(port, baud));
    // The two failures a user can cure get advice of their own. Any other handle of 0 or below is
    // reported by its number, and a positive one goes on.
    switch (reader.Handle()) {
    case ICCRF_EBUSY:
        return fail(QStringLiteral("port %1 is in use by another program (Varnel's window holds its port while it "
                                   "is open: close it there first)")
                        .arg(port),
            ExitReader);
    case ICCRF_EACCES:
        return fail(QStringLiteral("port %1: this user may not open its device; join the device's group (dialout for "
                                   "a serial line) and log in again")
                        .arg(port),
            ExitReader);
    default:
        if (reader.Handle() <= 0)
            return fail(
                QStringLiteral("no reader answers on port %1 (error %2)").arg(port).arg(reader.Handle()), ExitReader);
    }
    rfic::CardSerial serial {};
    // Only the low 16 bits of the result decide; anything set above them is not taken as a
    // failure.
    if ((rf_card(reader.Handle(), 0, serial.data()) & 0xFFFF) != 0)
        return fail(QStringLiteral("no card on the reader"), ExitReader);

    QTextStream out(stdout);
    // Shown here without separators, as DEADBEEF. The journal's form of the same serial, made
    // below, is DE AD BE EF, and SettleFromCard has to be given that one.
    out << "serial:             " << HexByteText(serial.data(), 4, QString()) << Qt::endl;
    out << "sector:             " << pin.Sector << " (record block " << rfic::RecordBlock(pin.Sector) << ")"
        << Qt::endl;

    // What the card holds settles the journal's rows of it whose write
    // nobody saw end.
    const QString journalSerial = HexByteText(serial.data(), 4);
    const int trailer = rfic::TrailerBlock(pin.Sector);
    const rfic::MifareKey key = rfic::CustomerKey(pin);
    // Authentication is for a whole sector, so naming its trailer block also opens the record
    // block read further down.
    const int32_t auth = rf_authentication_key(reader.Handle(), 0, trailer, key.data());
    bool transportKey = false;
    if (auth != ICCRF_OK) {
        // Tell a blank card, or one whose write stopped after its record,
        // from one secured with another key.
        rfic::CardSerial again {};
        // A MIFARE Classic card stops answering after a refused key and has to be selected again
        // before another is tried. The serial is compared because the card may have been exchanged
        // meanwhile, and the second answer would then say nothing about the first card.
        const bool sameCard = (rf_card(reader.Handle(), 0, again.data()) & 0xFFFF) == 0 && again == serial;
        transportKey
            = sameCard && rf_authentication_key(reader.Handle(), 0, trailer, rfic::TransportKey.data()) == ICCRF_OK;
        if (!transportKey) {
            // Only a key refused by the same card counts as holding no record of ours. After a
            // reader error, or with the card gone, the journal's rows are left waiting for a later
            // check.
            if (sameCard && auth == ICCRF_EAUTH)
                SettleFromCard(programDir, journalSerial, std::nullopt);
            // A refused key speaks about the card and gives status 3; other errors speak about the
            // reader and give status 1.
            return fail(QStringLiteral("the customer key does not open the sector (error %1)").arg(auth),
                auth == ICCRF_EAUTH ? ExitNotManagementCard : ExitReader);
        }
    }
    rfic::CardBlock block {};
    // Works with whichever of the two keys opened the sector. A failed read returns before the
    // journal is touched, since the card's content is then unknown.
    const int32_t read = rf_read(reader.Handle(), rfic::RecordBlock(pin.Sector), block.data());
    if (read != ICCRF_OK)
        return fail(QStringLiteral("the record block cannot be read (error %1)").arg(read), ExitReader);

    const rfic::DecodedRecord decoded = rfic::DecodeRecord(block, serial);
    const rfic::ManagementRecord &r = decoded.Record;
    const bool ours = decoded.CheckOk && r.Kind == 1;
    // Settled before the returns below, so that a card whose issuing stopped halfway is settled
    // too. The holding carries the first two bytes of the unit code, without the branch byte.
    SettleFromCard(programDir, journalSerial,
        ours ? std::optional<TCardHolding>(TCardHolding { HexByteText(r.UnitCode.data(), 2), int32_t(r.CardNumber) })
             : std::nullopt);
    // With the transport key still in place the record decides: without a valid one the card
    // counts as never issued and gives status 3, with one the tool adds a note, shows the record
    // and can still end with status 0.
    if (transportKey && !ours)
        return fail(
            QStringLiteral("the sector still has the transport key: the card was never issued"), ExitNotManagementCard);
    if (transportKey)
        out << "note:               the sector still has the transport key: the write stopped before it secured "
               "the card"
            << Qt::endl;
    out << "record:             " << HexByteText(block.data(), 16) << Qt::endl;
    out << "card kind:          " << HexByteText(&r.Kind, 1) << (r.Kind == 1 ? " (management card)" : " (unknown)")
        << Qt::endl;
    // The first two bytes are the unit and the third is the branch: 12 34 05 is shown as 12 34
    // (branch 05).
    out << "unit code:          " << HexByteText(r.UnitCode.data(), 2) << " (branch " << HexByteText(&r.UnitCode[2], 1)
        << ")" << Qt::endl;
    // Six hex digits with leading zeros, the digits --journal-find takes, then the decimal value:
    // 258 is shown as 000102 (258).
    out << "card number:        " << QStringLiteral("%1").arg(r.CardNumber, 6, 16, QLatin1Char('0')).toUpper() << " ("
        << r.CardNumber << ")" << Qt::endl;
    out << "version:            " << HexByteText(&r.Version, 1) << Qt::endl;
    out << "subsidiary code:    " << HexByteText(&r.SubCode, 1) << Qt::endl;
    out << "function attribute: " << HexByteText(&r.FuncAttr, 1) << Qt::endl;
    out << "identity code:      " << HexByteText(r.IdentityCode.data(), 4) << Qt::endl;
    out << "check byte:         " << HexByteText(&block[15], 1) << (decoded.CheckOk ? " OK" : " WRONG") << Qt::endl;
    // A record that fails its check is still printed in full above, so that it can be examined;
    // only the status tells a script that it does not count.
    return decoded.CheckOk && r.Kind == 1 ? ExitOk : ExitNotManagementCard;
}

} // namespace

int main(int argc, char *argv[])
{
    KeepMemoryPrivate(); // the installation's key is read into memory
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads the management card on the reader."));
    parser.addHelpOption();
    // Found before the options are built, because the defaults of both key files are paths in this
    // folder.
    const QString programDir = DataDirectory(QCoreApplication::applicationDirPath());
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Reader port, 0 for COM1."), QStringLiteral("n"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
        QStringLiteral("Baud rate of a serial reader: 9600 to 921600 (default 115200)."), QStringLiteral("rate"),
        QStringLiteral("115200"));
    const QCommandLineOption keyFileOption(QStringLiteral("keyfile"), QStringLiteral("The customer's key file."),
        QStringLiteral("file"), QDir(programDir).filePath(QStringLiteral("key.dtu")));
    const QCommandLineOption desKeyOption(QStringLiteral("deskey"), QStringLiteral("The installation's DES key file."),
        QStringLiteral("file"), QDir(programDir).filePath(QString::fromLatin1(DesKeyFileName)));
    parser.addOptions({ portOption, baudOption, keyFileOption, desKeyOption });
    const JournalOptions journalOptions;
    journalOptions.AddTo(parser);
    const QCommandLineOption setupOption(QStringLiteral("journal-setup"),
        QStringLiteral("Make a central PostgreSQL journal's table as the database's owner and print the grants "
                       "its stations need."),
        QStringLiteral("connection string"));
    const QCommandLineOption roleOption(QStringLiteral("station-role"),
        QStringLiteral("With --journal-setup: the stations' account (default station)."), QStringLiteral("role"),
        QStringLiteral("station"));
    parser.addOptions({ setupOption, roleOption });
    // On --help or an unknown option process ends the program itself, so the code below sees only
    // options it knows.
    parser.process(app);
    // The journal commands need neither reader nor key files, so they return before those are
    // checked. The set-up wins when both are asked for.
    if (parser.isSet(setupOption))
        return RunJournalSetup(parser.value(setupOption), parser.value(roleOption));
    if (journalOptions.Wanted(parser))
        return RunJournalCommand(parser, journalOptions, programDir);

    // toInt gives 0 for text that is no number, and 0 is also a real port, COM1. The flags tell
    // the two apart.
    bool portOk = false, baudOk = false;
    const int32_t port = parser.value(portOption).toInt(&portOk, 10);
    const int32_t baud = parser.value(baudOption).toInt(&baudOk, 10);
    if (!parser.isSet(portOption) || !portOk || port < 0 || !baudOk || baud <= 0)
        return fail(QStringLiteral("give the reader port as --port n (0 for COM1) and a positive --baud"), ExitUsage);

    // Read before the customer's key file, because ReadKeyFile takes this key.
    const std::optional<rfic::DesBlock> desKey = keyfile::ReadDesKeyFile(parser.value(desKeyOption));
    if (!desKey)
        return fail(keyfile::DesKeyFileError(parser.value(desKeyOption)), ExitUsage);
    QString error;
    const std::optional<rfic::SectorPin> pin = keyfile::ReadKeyFile(parser.value(keyFileOption), *desKey, error);
    if (!pin)
        return fail(error, ExitUsage);
    // Checked before the reader is opened, since readCard works out its block numbers from the
    // sector.
    if (!rfic::IsCardSector(pin->Sector))
        return fail(
            QStringLiteral("the key file names sector %1, which the card does not have").arg(pin->Sector), ExitUsage);
    return readCard(port, baud, *pin, programDir);
}
