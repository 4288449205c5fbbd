#include "issuing/JournalView.h"

#include "journal/JournalListing.h"
#include "platform/thread/BackgroundCall.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The driver's first line, short enough for the status line.
QString readError(const EOdbcError &error)
{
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
    return QString(text.constData(), text.size());
}

TJournalFilter own(const TJournalFilter &filter)
{
    return { filter.CardNumber, own(filter.SerialDigits), own(filter.Serial), filter.Live };
}

std::optional<TJournalPosition> own(const std::optional<TJournalPosition> &position)
{
    if (!position)
        return std::nullopt;
    return TJournalPosition { own(position->Time), own(position->Id) };
}

} // namespace

TJournalWorker::TJournalWorker(const QString &connectionString)
    : m_state(std::make_shared<TState>(own(connectionString)))
    , m_thread(&TJournalWorker::run, m_state)
{
}

TJournalWorker::~TJournalWorker()
{
    bool busy = false;
    {
        std::lock_guard lock(m_state->Mutex);
        m_state->Stop = true;
        m_state->Jobs.clear();
        busy = m_state->Busy;
    }
    m_state->Wake.notify_one();
    // A job under way ends on its own (bounded by the journal's time-outs);
    // the window does not wait for it, the program's end does.
    if (busy)
        TAbandonedThreads::Instance().Add(std::move(m_thread), [state = m_state] {
            std::lock_guard lock(state->Mutex);
            return !state->Busy;
        });
    else
        m_thread.join();
}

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
        state->Wake.wait(lock, [&] { return state->Stop || !state->Jobs.empty(); });
        if (state->Stop)
            return;
        TJob job = std::move(state->Jobs.front());
        state->Jobs.pop_front();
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
        // A worker let go of meanwhile is waited for at the end.
        if (state->Stop) {
            lock.unlock();
            TAbandonedThreads::Instance().CallEnded();
            return;
        }
    }
}

TJournalModel::TJournalModel(const QString &connectionString, QObject *parent)
    : QAbstractTableModel(parent)
    , m_header(JournalViewHeader())
    , m_worker(connectionString)
{
    std::lock_guard lock(m_inbox->Mutex);
    m_inbox->Receiver = this;
}

TJournalModel::~TJournalModel()
{
    // A wake-up posted before this goes with the model's posted events.
    std::lock_guard lock(m_inbox->Mutex);
    m_inbox->Receiver = nullptr;
}

TJournalWorker::TDelivery TJournalModel::deliver(const std::shared_ptr<TInbox> &inbox, TAnswer answer)
{
    return [inbox, answer = std::move(answer)]() mutable {
        std::lock_guard lock(inbox->Mutex);
        inbox->Answers.push_back(std::move(answer));
        // The wake-up is called by name and carries nothing: the answer
        // crosses only under the inbox's mutex, which the thread checkers
        // see, not through Qt's event queue, whose locks they do not.
        if (inbox->Receiver)
            QMetaObject::invokeMethod(inbox->Receiver, "takeAnswers", Qt::QueuedConnection);
    };
}

void TJournalModel::post(TJournalWorker::TJob job)
{
    m_worker.Post(std::move(job));
}

void TJournalModel::takeAnswers()
{
    std::deque<TAnswer> answers;
    {
        std::lock_guard lock(m_inbox->Mutex);
        answers.swap(m_inbox->Answers);
    }
    for (TAnswer &answer : answers)
        answer(*this);
}

void TJournalModel::SetFilter(const TJournalFilter &filter)
{
    m_filter = filter;
    ++m_filterGeneration;
    m_total = -1;
    m_error.clear();
    restart(TCardJournal::TFrom::Newest);
    load(TCardJournal::TFrom::Newest);
    count();
}

void TJournalModel::ShowNewest()
{
    if (m_atNewest || m_filterGeneration == 0)
        return;
    restart(TCardJournal::TFrom::Newest);
    load(TCardJournal::TFrom::Newest);
}

void TJournalModel::ShowOldest()
{
    if (m_atOldest || m_filterGeneration == 0)
        return;
    restart(TCardJournal::TFrom::Oldest);
    load(TCardJournal::TFrom::Oldest);
}

bool TJournalModel::CanFetchNewer() const
{
    return !m_atNewest && !m_loading && m_filterGeneration > 0;
}

void TJournalModel::FetchNewer()
{
    if (CanFetchNewer())
        load(TCardJournal::TFrom::Oldest);
}

void TJournalModel::restart(TCardJournal::TFrom from)
{
    beginResetModel();
    ++m_generation;
    m_cells.clear();
    m_first.reset();
    m_last.reset();
    // Listed from one end, the list holds that end's row.
    m_atNewest = from == TCardJournal::TFrom::Newest;
    m_atOldest = from == TCardJournal::TFrom::Oldest;
    // The page from that end is asked for next: no other page before it,
    // whatever the view asks while it takes the reset.
    m_loading = true;
    endResetModel();
}

void TJournalModel::load(TCardJournal::TFrom from)
{
    m_loading = true;
    showStatus();
    // Older rows go below the last one, newer rows above the first one.
    const bool newer = from == TCardJournal::TFrom::Oldest;
    // The job holds no pointer to the model, which may be gone when it ends.
    post([inbox = m_inbox, filter = own(m_filter), after = own(newer ? m_first : m_last), generation = m_generation,
             from, newer](TCardJournal &journal) {
        TPage page;
        page.Generation = generation;
        page.Newer = newer;
        try {
            std::vector<TJournalRow> rows = journal.RowsPage(filter, after, PageSize, from);
            page.AtEnd = rows.size() < size_t(PageSize);
            // Newest first, as the list shows them.
            if (newer)
                std::reverse(rows.begin(), rows.end());
            if (!rows.empty()) {
                page.First = TJournalPosition { rows.front().Time, rows.front().Id };
                page.Last = TJournalPosition { rows.back().Time, rows.back().Id };
            }
            page.Cells.reserve(rows.size());
            for (const TJournalRow &row : rows)
                page.Cells.push_back(JournalViewCells(row));
        } catch (const EOdbcError &error) {
            page.Error = readError(error);
        }
        return deliver(inbox, [page = std::move(page)](TJournalModel &model) { model.received(page); });
    });
}

void TJournalModel::count()
{
    // Counted after the page: counting a large journal takes longer than
    // its first page, which the operator reads meanwhile.
    post([inbox = m_inbox, filter = own(m_filter), generation = m_filterGeneration](TCardJournal &journal) {
        TPage page;
        page.Generation = generation;
        try {
            page.Total = journal.CountRows(filter);
        } catch (const EOdbcError &error) {
            page.Error = readError(error);
        }
        return deliver(inbox, [page = std::move(page)](TJournalModel &model) { model.counted(page); });
    });
}

void TJournalModel::counted(const TPage &page)
{
    if (page.Generation != m_filterGeneration)
        return;
    if (!page.Error.isEmpty()) {
        m_error = page.Error;
        m_atOldest = m_atNewest = true;
    } else {
        m_total = page.Total;
    }
    showStatus();
    emit Counted();
}

void TJournalModel::received(const TPage &page)
{
    if (page.Generation != m_generation)
        return;
    m_loading = false;
    if (!page.Error.isEmpty()) {
        // No more pages until the operator asks again.
        m_error = page.Error;
        m_atOldest = m_atNewest = true;
    } else {
        const bool first = m_cells.empty();
        if (!page.Cells.empty()) {
            const int at = page.Newer ? 0 : int(m_cells.size());
            beginInsertRows(QModelIndex(), at, at + int(page.Cells.size()) - 1);
            m_cells.insert(m_cells.begin() + at, page.Cells.begin(), page.Cells.end());
            endInsertRows();
            if (page.Newer || first)
                m_first = page.First;
            if (!page.Newer || first)
                m_last = page.Last;
        }
        if (page.Newer)
            m_atNewest = page.AtEnd;
        else
            m_atOldest = page.AtEnd;
    }
    showStatus();
    emit PageLoaded();
}

void TJournalModel::showStatus()
{
    if (!m_error.isEmpty())
        emit StatusChanged(m_error);
    else if (m_loading && m_cells.empty())
        emit StatusChanged(QStringLiteral("正在读取发卡记录…"));
    else if (m_total < 0)
        emit StatusChanged(QStringLiteral("已显示 %1 条记录，正在统计共有多少条…").arg(m_cells.size()));
    else
        emit StatusChanged(QStringLiteral("共 %1 条记录，已显示 %2 条").arg(m_total).arg(m_cells.size()));
}

void TJournalModel::Export(const QString &file)
{
    post([inbox = m_inbox, filter = own(m_filter), file = own(file)](TCardJournal &journal) {
        bool ok = false;
        QString message;
        try {
            const std::vector<TJournalRow> rows = journal.RowsPage(filter, std::nullopt, 0);
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly) && out.write(JournalViewCsv(rows)) >= 0 && out.commit()) {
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
    return !parent.isValid() && !m_atOldest && !m_loading && m_filterGeneration > 0;
}

void TJournalModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        load(TCardJournal::TFrom::Newest);
}

TFrmJournal::TFrmJournal(const QString &connectionString, QWidget *owner)
    : QDialog(owner,
          Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
              | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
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
    Table->installEventFilter(this);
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

    AskExportFile = [this] {
        // Qt's own dialog, its texts set here: Qt's translations leave some
        // of them English, and the list shows the names alone, without the
        // columns of types and dates in the session's language.
        QFileDialog dialog(this, QStringLiteral("导出发卡记录"), QString(), QStringLiteral("CSV 文件 (*.csv)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setViewMode(QFileDialog::List);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("保存在："));
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
        dialog.setLabelText(QFileDialog::FileType, QStringLiteral("保存类型："));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("保存"));
        dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
        dialog.selectFile(QStringLiteral("发卡记录.csv"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    connect(FindButton, &QPushButton::clicked, this, &TFrmJournal::FindClick);
    connect(ExportButton, &QPushButton::clicked, this, &TFrmJournal::ExportClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_model, &TJournalModel::StatusChanged, StatusLabel, &QLabel::setText);
    connect(m_model, &TJournalModel::PageLoaded, this, &TFrmJournal::pageLoaded);
    // Rows put above the top one keep the rows in sight where they are.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (first == 0 && m_model->rowCount() > last + 1)
            Table->scrollTo(m_model->index(last + 1, 0), QAbstractItemView::PositionAtTop);
    });
    // Scrolled to the top of rows read from the oldest end: the newer rows
    // above come next.
    connect(Table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == Table->verticalScrollBar()->minimum() && m_model->CanFetchNewer())
            m_model->FetchNewer();
    });
    connect(m_model, &TJournalModel::Exported, this, [this](bool, const QString &message) {
        ExportButton->setEnabled(true);
        StatusLabel->setText(message);
    });
    m_model->SetFilter(TJournalFilter {});
}

bool TFrmJournal::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+End and Ctrl+Home go to the oldest and the newest row at once,
    // however many pages lie between: the list is read anew from that end.
    if (watched == Table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool end = key->key() == Qt::Key_End, home = key->key() == Qt::Key_Home;
        if ((end || home) && (modifiers == Qt::ControlModifier)) {
            m_goTo = end ? TGoTo::Oldest : TGoTo::Newest;
            if (end && !m_model->AtOldest())
                m_model->ShowOldest();
            else if (home && !m_model->AtNewest())
                m_model->ShowNewest();
            else
                pageLoaded();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmJournal::pageLoaded()
{
    // The first page of a list: the columns as wide as what they show.
    // The window as wide as its columns, as the screen allows.
    if (m_model->rowCount() > 0 && !m_sized) {
        Table->resizeColumnsToContents();
        m_sized = true;
        const int columns = Table->horizontalHeader()->length() + Table->verticalHeader()->width()
            + Table->verticalScrollBar()->sizeHint().width() + 2 * Table->frameWidth();
        const QMargins margins = layout()->contentsMargins();
        const int wanted = columns + margins.left() + margins.right();
        const QScreen *s = screen();
        if (wanted > width() && s) {
            const QRect area = s->availableGeometry();
            const int border = frameGeometry().width() - width();
            resize(std::min(wanted, area.width() - border), height());
            // Kept on the screen: wider to the right, it may have left it.
            const QRect frame = frameGeometry();
            move(pos().x() - std::max(0, frame.right() - area.right()) + std::max(0, area.left() - frame.left()),
                pos().y());
        }
    }
    const TGoTo goTo = std::exchange(m_goTo, TGoTo::None);
    if (goTo == TGoTo::None || m_model->rowCount() == 0)
        return;
    const QModelIndex row = m_model->index(goTo == TGoTo::Oldest ? m_model->rowCount() - 1 : 0, 0);
    Table->setCurrentIndex(row);
    Table->scrollTo(
        row, goTo == TGoTo::Oldest ? QAbstractItemView::PositionAtBottom : QAbstractItemView::PositionAtTop);
}

void TFrmJournal::mousePressEvent(QMouseEvent *event)
{
    // Dragged by any place that is no control, the status line included:
    // without a window manager there is no title bar to move it by.
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void TFrmJournal::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragFrom && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *m_dragFrom);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TFrmJournal::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragFrom.reset();
    QDialog::mouseReleaseEvent(event);
}

void TFrmJournal::FindClick()
{
    const auto filter = JournalFilterFrom(CardNumberEdit->text(), SerialEdit->text());
    if (const QString *error = std::get_if<QString>(&filter)) {
        StatusLabel->setText(*error);
        return;
    }
    m_model->SetFilter(std::get<TJournalFilter>(filter));
}

void TFrmJournal::ExportClick()
{
    const QString file = AskExportFile();
    // The file dialog gone, this window has the keyboard again, as it would
    // under a window manager.
    activateWindow();
    if (file.isEmpty())
        return;
    ExportButton->setEnabled(false);
    StatusLabel->setText(QStringLiteral("正在导出…"));
    m_model->Export(file);
}

void TFrmJournal::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // The window that opened this one takes the keyboard back; without a
    // window manager nothing else would, and no window would have it.
    if (QWidget *owner = parentWidget(); owner && !event->spontaneous() && owner->window()->isVisible())
        owner->window()->activateWindow();
}
