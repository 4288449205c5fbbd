// One station of the race test: reserves the card numbers it reads on
// standard input, one a line, each for a card of its own (the serial's first
// three bytes are the station's, the last the number's), and says for each
// whether it wrote its card ("won N"), would have asked the operator
// ("asked N", answered No) or could not record ("error N <why>").
//
//   journal_racer <ODBC connection string> <first three bytes of the serials>
#include "JournalTestCard.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    TCardJournal journal(QString::fromUtf8(argv[1]));
    const QString serial = QString::fromUtf8(argv[2]);
    QTextStream in(stdin);
    QTextStream out(stdout);
    try {
        journal.Rows(0); // connected, schema in place
    } catch (const EOdbcError &e) {
        out << "error 0 " << e.Message << Qt::endl;
        return 1;
    }
    out << "ready" << Qt::endl;
    QString line;
    while (in.readLineInto(&line) && line != u"quit") {
        const int32_t number = line.toInt();
        const QString card = QStringLiteral("%1 %2").arg(serial).arg(number & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        const TJournalReservation r = journal.Reserve(TestCard(number, card));
        switch (r.Outcome) {
        case TJournalReservation::TOutcome::Reserved: {
            const QString unrecorded = journal.Finish(r, 0);
            if (unrecorded.isEmpty())
                out << "won " << number << Qt::endl;
            else
                out << "error " << number << ' ' << unrecorded << Qt::endl;
            break;
        }
        case TJournalReservation::TOutcome::Taken:
        case TJournalReservation::TOutcome::Holds:
        case TJournalReservation::TOutcome::Unchecked:
            out << "asked " << number << Qt::endl;
            break;
        case TJournalReservation::TOutcome::Failed:
            out << "error " << number << ' ' << r.Error << Qt::endl;
            break;
        }
    }
    return 0;
}
