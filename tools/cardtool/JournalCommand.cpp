/*
 * Lists the journal of issued cards on standard output. The card number is checked first, then the
 * settings are read, then the rows are fetched; a failure at one of these steps returns its exit
 * status with nothing written to stdout. Messages go to stderr, so redirected output holds the
 * table or the CSV alone.
 */
#include "tools/cardtool/JournalCommand.h"

#include "journal/Journal.h"
#include "journal/JournalListing.h"
#include "platform/core/FileAccess.h"
#include "platform/core/IniFiles.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

int RunJournalCommand(const QCommandLineParser &parser, const JournalOptions &options, const QString &programDir)
{
    QTextStream err(stderr);
    std::optional<int32_t> number;
    // Without --journal-find the number stays empty, and Rows is then asked for the whole journal.
    if (parser.isSet(options.Find)) {
        number = CardNumberFromHex(parser.value(options.Find));
        if (!number) {
            err << "cardtool: give the card number as in the card number field, up to 6 hex digits (00 01 02)"
                << Qt::endl;
            return 2;
        }
    }
    TJournalConfig config;
    const QString settings = QDir(programDir).filePath(QStringLiteral("KelvoConfig.ini"));
    try {
        const TIniFile ini(settings);
        config = JournalConfigFrom(
            [&ini](const QString &key) { return ini.ReadString(QStringLiteral("Journal"), key, QString()); });
    } catch (const EIniFileException &e) {
        // A user outside the group is told which group to join, as for the
        // key files, not only that the settings said no.
        using fileaccess::TAccess;
        if (const auto denial = fileaccess::AccessDenial(settings, TAccess::Read))
            err << "cardtool: " << fileaccess::AccessDenialTextEn(*denial, TAccess::Read) << Qt::endl;
        else
            err << "cardtool: " << e.Message << Qt::endl;
        return 1;
    }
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
    // The rows go out as bytes through a QFile rather than a text stream, so that the encoding
    // does not depend on the locale: the table is turned into UTF-8 here.
    out.open(stdout, QIODevice::WriteOnly);
    out.write(parser.isSet(options.Csv) ? JournalCsv(rows) : JournalTable(rows).toUtf8());
    return 0;
}
