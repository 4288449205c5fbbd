/*
 * Shows the card journal in a dialog without making the window wait for the database. The dialog
 * hands a filter to a table model, which posts jobs to a worker; the worker runs them one after
 * another on a thread of its own. A job leaves its answer in an inbox that it shares with the
 * model, and a timer of the model takes the answers out on the window's thread, where rows and
 * status change. Rows come in pages as the view asks for more, each starting after the last row of
 * the one before, and a page read for an earlier filter is dropped.
 */
#include "journal/JournalView.h"

#include "journal/JournalListing.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The driver's first line, short enough for the status line.
QString readError(const EOdbcError &error)
{
    // The SQLSTATE is added after the cut, so a long message does not lose it: "no route\nretry"
    // with state 08001 becomes "no route（08001）" behind the prefix.
    QString text = error.Message.section(u'\n', 0, 0).simplified();
    if (text.size() > 100)
        text = text.left(100) + QStringLiteral("…");
    if (!error.SqlState.isEmpty())
        text += QStringLiteral("（%1）").arg(error.SqlState);
    return QStringLiteral("发卡记录无法读取：") + text;
}

// A text of its own, sharing no data with the one it copies: what a job
// takes to the worker's thread. Qt counts the users of shared text with
// atomics the thread checkers cannot see in Qt's own code, so no text is
// shared between the two threads at all.
QString own(const QString &text)
{
    // The constructor from pointer and length copies the characters; copying the QString itself
    // would only add a user to the shared data.
    return QString(text.constData(), text.size());
}

TJournalFilter own(const TJournalFilter &filter)
{
    return { filter.CardNumber, own(filter.SerialDigits), own(filter.Serial), filter.Live };
}

// No position stays none, which is how load asks for the first page.
std::optional<TJournalPosition> own(const std::optional<TJournalPosition> &position)
{
    if (!position)
        return std::nullopt;
    return TJournalPosition { own(position->Time), own(position->Id) };
}

} // namespace

// The thread gets a shared pointer of its own to the state, so the state outlives this object when
// the destructor lets the thread go.
TJournalWorker::TJournalWorker(const QString &connectionString)
    : m_state(std::make_shared<TState>(own(connectionString)))
    , m_thread(&TJournalWorker::run, m_state)
{
}

TJournalWorker::~TJournalWorker()
{
    // Jobs not yet begun are dropped. One under way may sit in a driver call for long, so closing
    // the window does not wait for it. Busy is read under the lock that sets Stop, so an idle
    // thread cannot begin a job in between and the join is short.
    bool busy = false;
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Stop = true;
        m_state->Jobs.clear();
        busy = m_state->Busy;
    }
    m_state->Wake.notify_one();
    if (busy)
        m_thread.detach(); // it holds the state and ends after its job
    else
        m_thread.join();
}

// Jobs run in the order posted. Posting does not wait for a running job, since run gives up the
// mutex while it works.
void TJournalWorker::Post(TJob job)
{
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Jobs.push_back(std::move(job));
    }
    m_state->Wake.notify_one();
}

void TJournalWorker::run(const std::shared_ptr<TState> &state)
{
    std::unique_lock lock(state->Mutex);
    for (;;) {
        // The condition is tested before the first wait too, so a job posted or a stop set before
        // the thread got here is not missed.
        state->Wake.wait(lock, [&] { return state->Stop || !state->Jobs.empty(); });
        if (state->Stop)
            return;
        TJob job = std::move(state->Jobs.front());
        state->Jobs.pop_front();
        // Set in the same locked stretch that takes the job: the destructor sees either the job
        // still queued or the worker busy.
        state->Busy = true;
        lock.unlock();
        const TDelivery deliver = job(state->Journal);
        job = nullptr; // what it took along goes before its answer
        lock.lock();
        state->Busy = false;
        // An answer that reaches the window finds the worker idle.
        lock.unlock();
        deliver();
        lock.lock();
    }
}

TJournalModel::TJournalModel(const QString &connectionString, QObject *parent)
    : QAbstractTableModel(parent)
    , m_header(JournalViewHeader())
    , m_worker(connectionString)
    , m_answers(new QTimer(this))
{
    // Polls every 10 ms while jobs are out: post starts the timer, takeAnswers stops it.
    m_answers->setInterval(10);
    connect(m_answers, &QTimer::timeout, this, &TJournalModel::takeAnswers);
}

TJournalModel::~TJournalModel() = default;

// Wraps an answer so that the worker's call only puts it into the inbox; the answer itself runs
// later, in takeAnswers. The shared pointer keeps the inbox alive for a delivery that comes after
// the model is gone. The answer is moved out, so a delivery is good for one call.
TJournalWorker::TDelivery TJournalModel::deliver(const std::shared_ptr<TInbox> &inbox, TAnswer answer)
{
    return [inbox, answer = std::move(answer)]() mutable {
        std::lock_guard lock(inbox->Mutex);
        inbox->Answers.push_back(std::move(answer));
    };
}

void TJournalModel::post(TJournalWorker::TJob job)
{
    // Each job must deliver exactly one answer, on failure as well, or this count would not come
    // back to 0 and the timer would run on.
    ++m_jobsOut;
    m_answers->start();
    m_worker.Post(std::move(job));
}

void TJournalModel::takeAnswers()
{
    std::deque<TAnswer> answers;
    {
        // Taken out under the lock but run without it, so the worker can deliver meanwhile. Count
        // and timer are settled before the answers run; an answer that leads to a new post starts
        // the timer again.
        std::lock_guard lock(m_inbox->Mutex);
        answers.swap(m_inbox->Answers);
    }
    m_jobsOut -= int(answers.size());
    if (m_jobsOut == 0)
        m_answers->stop();
    for (TAnswer &answer : answers)
        answer(*this);
}

void TJournalModel::SetFilter(const TJournalFilter &filter)
{
    // All that belongs to the old filter goes within one reset, so the view does not mix old rows
    // with new ones. Raising the generation disowns pages still under way: if one of generation 4
    // arrives after this sets 5, received ignores it. A total of -1 means not counted yet.
    beginResetModel();
    m_filter = filter;
    ++m_generation;
    m_cells.clear();
    m_last.reset();
    m_atEnd = false;
    m_total = -1;
    m_error.clear();
    endResetModel();
    // Only the first page of a filter asks for the count; fetchMore does not repeat it.
    load(true);
}

void TJournalModel::load(bool count)
{
    // Set before posting, so canFetchMore refuses another page until this one is in: the next page
    // starts from this one's last row.
    m_loading = true;
    showStatus();
    // The job holds no pointer to the model, which may be gone when it ends.
    post([inbox = m_inbox, filter = own(m_filter), after = own(m_last), generation = m_generation, count](
             TCardJournal &journal) {
        TPage page;
        page.Generation = generation;
        try {
            const std::vector<TJournalRow> rows = journal.RowsPage(filter, after, PageSize);
            // A short page is the last. When the rows fill a page exactly, the end is not known
            // yet: one more page is asked for, comes back empty and sets AtEnd.
            page.AtEnd = rows.size() < size_t(PageSize);
            if (!rows.empty())
                page.Last = TJournalPosition { rows.back().Time, rows.back().Id };
            // The cells are made on the worker's thread, so the window only has to store finished
            // text.
            page.Cells.reserve(rows.size());
            for (const TJournalRow &row : rows)
                page.Cells.push_back(JournalViewCells(row));
            if (count)
                page.Total = journal.CountRows(filter);
        } catch (const EOdbcError &error) {
            // A count that fails after the rows were read ends here too; received then shows the
            // error and leaves that page's rows out.
            page.Error = readError(error);
        }
        return deliver(inbox, [page = std::move(page)](TJournalModel &model) { model.received(page); });
    });
}

void TJournalModel::received(const TPage &page)
{
    // m_loading stays as it is: jobs run in order, so the page for the current filter is still to
    // come and will clear it.
    if (page.Generation != m_generation)
        return;
    m_loading = false;
    if (!page.Error.isEmpty()) {
        // No more pages until the operator asks again.
        m_error = page.Error;
        m_atEnd = true;
    } else {
        if (!page.Cells.empty()) {
            // The range includes its last row: 200 rows shown and a page of 50 give 200 to 249. An
            // empty page has no such range and is skipped, and m_last keeps the last real row.
            beginInsertRows(QModelIndex(), int(m_cells.size()), int(m_cells.size() + page.Cells.size()) - 1);
            m_cells.insert(m_cells.end(), page.Cells.begin(), page.Cells.end());
            endInsertRows();
            m_last = page.Last;
        }
        m_atEnd = page.AtEnd;
        if (page.Total >= 0)
            m_total = page.Total;
    }
    showStatus();
    emit PageLoaded();
}

void TJournalModel::showStatus()
{
    // An error stays in view until SetFilter clears it. "Reading" shows only while the total is
    // unknown, so scrolling through further pages keeps the counts.
    if (!m_error.isEmpty())
        emit StatusChanged(m_error);
    else if (m_loading && m_total < 0)
        emit StatusChanged(QStringLiteral("正在读取发卡记录…"));
    else
        emit StatusChanged(QStringLiteral("共 %1 条记录，已显示 %2 条").arg(m_total).arg(m_cells.size()));
}

void TJournalModel::Export(const QString &file)
{
    // Exports by the filter last applied, not by what the fields hold now, and reads the rows
    // afresh instead of using the pages shown. The filter is copied here, so a later search does
    // not change a waiting export.
    post([inbox = m_inbox, filter = own(m_filter), file = own(file)](TCardJournal &journal) {
        bool ok = false;
        QString message;
        try {
            const std::vector<TJournalRow> rows = journal.RowsPage(filter, std::nullopt, 0);
            // QSaveFile writes to a temporary file and puts it in place at commit, so a failed
            // export leaves an existing file as it was.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(JournalCsv(rows)) >= 0 && out.commit()) {
                ok = true;
                message = QStringLiteral("已导出 %1 条记录到 %2").arg(rows.size()).arg(file);
            } else {
                message = QStringLiteral("导出失败，无法写入 %1：%2").arg(file, out.errorString());
            }
        } catch (const EOdbcError &error) {
            message = readError(error);
        }
        return deliver(inbox, [ok, message](TJournalModel &model) { emit model.Exported(ok, message); });
    });
}

int TJournalModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below a cell, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_cells.size());
}

int TJournalModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_header.size());
}

QVariant TJournalModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= m_cells.size())
        return QVariant();
    return m_cells[size_t(index.row())].value(index.column());
}

QVariant TJournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return m_header.value(section);
    return section + 1;
}

bool TJournalModel::canFetchMore(const QModelIndex &parent) const
{
    // Generation 0 means no filter was set yet, so a view that asks early starts no load.
    return !parent.isValid() && !m_atEnd && !m_loading && m_generation > 0;
}

void TJournalModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        load(false);
}

TFrmJournal::TFrmJournal(const QString &connectionString, QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmJournal"));
    setWindowTitle(QStringLiteral("发卡记录"));
    resize(900, 520);

    CardNumberEdit = new QLineEdit(this);
    CardNumberEdit->setObjectName(QStringLiteral("CardNumberEdit"));
    CardNumberEdit->setPlaceholderText(QStringLiteral("如 00 01 02"));
    SerialEdit = new QLineEdit(this);
    SerialEdit->setObjectName(QStringLiteral("SerialEdit"));
    SerialEdit->setPlaceholderText(QStringLiteral("全部或部分，如 DE AD"));
    FindButton = new QPushButton(QStringLiteral("查询"), this);
    FindButton->setObjectName(QStringLiteral("FindButton"));
    // Enter in either field starts the search.
    FindButton->setDefault(true);
    ExportButton = new QPushButton(QStringLiteral("导出…"), this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);

    m_model = new TJournalModel(connectionString, this);
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setModel(m_model);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setWordWrap(false);
    Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Table->horizontalHeader()->setDefaultSectionSize(110);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));

    auto *filters = new QHBoxLayout;
    filters->addWidget(new QLabel(QStringLiteral("卡号"), this));
    filters->addWidget(CardNumberEdit);
    filters->addWidget(new QLabel(QStringLiteral("卡序列号"), this));
    filters->addWidget(SerialEdit);
    filters->addWidget(FindButton);
    filters->addStretch();
    filters->addWidget(ExportButton);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(StatusLabel, 1);
    bottom->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(Table, 1);
    layout->addLayout(bottom);

    // ExportClick asks for the file through this member and takes an empty name as cancelled.
    AskExportFile = [this] {
        return QFileDialog::getSaveFileName(
            this, QStringLiteral("导出发卡记录"), QStringLiteral("journal.csv"), QStringLiteral("CSV 文件 (*.csv)"));
    };
    connect(FindButton, &QPushButton::clicked, this, &TFrmJournal::FindClick);
    connect(ExportButton, &QPushButton::clicked, this, &TFrmJournal::ExportClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_model, &TJournalModel::StatusChanged, StatusLabel, &QLabel::setText);
    // Sent for a failed export as well, so the button ExportClick disabled is enabled either way.
    connect(m_model, &TJournalModel::Exported, this, [this](bool, const QString &message) {
        ExportButton->setEnabled(true);
        StatusLabel->setText(message);
    });
    // Comes after the connections, so the label gets the status of this first load.
    m_model->SetFilter(TJournalFilter {});
}

void TFrmJournal::FindClick()
{
    const auto filter = JournalFilterFrom(CardNumberEdit->text(), SerialEdit->text());
    // Wrong input leaves the model alone: the table keeps its rows and its filter.
    if (const QString *error = std::get_if<QString>(&filter)) {
        StatusLabel->setText(*error);
        return;
    }
    m_model->SetFilter(std::get<TJournalFilter>(filter));
}

void TFrmJournal::ExportClick()
{
    const QString file = AskExportFile();
    if (file.isEmpty())
        return;
    // Keeps the window to one export at a time.
    ExportButton->setEnabled(false);
    StatusLabel->setText(QStringLiteral("正在导出…"));
    m_model->Export(file);
}
