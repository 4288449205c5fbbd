#include "tools/cardtool/JournalCommand.h"

#include "journal/Journal.h"
#include "journal/JournalListing.h"
#include "platform/core/FileAccess.h"
#include "platform/core/IniFiles.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace {

// The program's journal settings, from the KelvoConfig.ini beside it.
std::optional<TJournalConfig> journalConfig(const QString &programDir, QTextStream &err)
{
    const QString settings = QDir(programDir).filePath(QStringLiteral("KelvoConfig.ini"));
    try {
        const TIniFile ini(settings);
        return JournalConfigFrom(
            [&ini](const QString &key) { return ini.ReadString(QStringLiteral("Journal"), key, QString()); });
    } catch (const EIniFileException &e) {
        // A user outside the group is told which group to join, as for the
        // key files, not only that the settings said no.
        using fileaccess::TAccess;
        if (const auto denial = fileaccess::AccessDenial(settings, TAccess::Read))
            err << "cardtool: " << fileaccess::AccessDenialTextEn(*denial, TAccess::Read) << Qt::endl;
        else
            err << "cardtool: " << e.Message << Qt::endl;
        return std::nullopt;
    }
}

} // namespace

void SettleFromCard(const QString &programDir, const QString &serial, const std::optional<TCardHolding> &holding)
{
    QTextStream err(stderr);
    const std::optional<TJournalConfig> config = journalConfig(programDir, err);
    if (!config || !config->Enabled)
        return;
    // Reading a card makes no journal where the program has not made one.
    if (config->ConnectionString.isEmpty()
        && !QFile::exists(QDir(programDir).filePath(QString::fromLatin1(JournalFileName))))
        return;
    TCardJournal journal(JournalConnectionString(*config, programDir));
    try {
        if (const int settled = journal.Resolve(serial, holding); settled > 0)
            err << "cardtool: journal: " << settled << " row(s) of this card awaiting a check are now "
                << (holding ? "settled by its record" : "failed (the card holds no record of ours)") << Qt::endl;
    } catch (const EOdbcError &e) {
        err << "cardtool: the journal's rows of this card cannot be settled: " << e.Message << Qt::endl;
    }
}

int RunJournalCommand(const QCommandLineParser &parser, const JournalOptions &options, const QString &programDir)
{
    QTextStream err(stderr);
    std::optional<int32_t> number;
    if (parser.isSet(options.Find)) {
        number = CardNumberFromHex(parser.value(options.Find));
        if (!number) {
            err << "cardtool: give the card number as in the card number field, up to 6 hex digits (00 01 02)"
                << Qt::endl;
            return 2;
        }
    }
    const std::optional<TJournalConfig> read = journalConfig(programDir, err);
    if (!read)
        return 1;
    const TJournalConfig &config = *read;
    if (!config.Enabled)
        err << "cardtool: the journal is disabled in KelvoConfig.ini; showing what it holds" << Qt::endl;

    TCardJournal journal(JournalConnectionString(config, programDir));
    std::vector<TJournalRow> rows;
    try {
        rows = journal.Rows(number);
    } catch (const EOdbcError &e) {
        err << "cardtool: the journal cannot be read: " << e.Message << " (" << e.SqlState << ")" << Qt::endl;
        return 1;
    }
    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    out.write(parser.isSet(options.Csv) ? JournalCsv(rows) : JournalTable(rows).toUtf8());
    return 0;
}
