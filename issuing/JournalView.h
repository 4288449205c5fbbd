// The journal in the window (发卡记录): the rows newest first, a page at a
// time as the operator scrolls, filtered by card number or card serial, and
// exported to the CSV that cardtool writes. Read-only.
//
// Every journal call runs on a thread of the view's own, on a connection of
// its own: a server that is slow or gone never holds up the window, which
// shows what it waits for, and an answer that comes after the operator
// asked for something else is dropped.
#pragma once

#include "journal/CardJournal.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPoint>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Runs jobs one after another on a thread of its own, each with the
// worker's own journal. A job gives back what to do once it has ended (hand
// its answer to the window), which the worker does when it is idle again.
class TJournalWorker
{
public:
    using TDelivery = std::function<void()>;
    using TJob = std::function<TDelivery(TCardJournal &journal)>;

    explicit TJournalWorker(const QString &connectionString);
    // Drops the jobs not yet begun. A job under way is left to end on its
    // own (bounded by the journal's time-outs); the window does not wait,
    // and the program joins its thread at its end.
    ~TJournalWorker();
    TJournalWorker(const TJournalWorker &) = delete;
    TJournalWorker &operator=(const TJournalWorker &) = delete;

    void Post(TJob job);

private:
    struct TState
    {
        explicit TState(const QString &connectionString)
            : Journal(connectionString)
        {
        }
        std::mutex Mutex;
        std::condition_variable Wake;
        std::deque<TJob> Jobs; // under Mutex
        bool Stop = false; // under Mutex
        bool Busy = false; // under Mutex
        TCardJournal Journal; // the thread's only
    };
    static void run(const std::shared_ptr<TState> &state);

    std::shared_ptr<TState> m_state;
    std::thread m_thread;
};

// The rows as a table model that fetches the next page when the view
// reaches the end of what it holds.
class TJournalModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int PageSize = 200;

    TJournalModel(const QString &connectionString, QObject *parent);
    ~TJournalModel() override;

    // Lists the rows the filter admits, from the newest.
    void SetFilter(const TJournalFilter &filter);
    // Lists them from the newest or from the oldest row at once, a page
    // read from that end; nothing to do when the list holds that row.
    void ShowNewest();
    void ShowOldest();
    // The rows above the first one held, once the list was started from the
    // oldest end: the page of rows newer than it.
    bool CanFetchNewer() const;
    void FetchNewer();
    // The list holds the newest or the oldest row the filter admits.
    bool AtNewest() const { return m_atNewest; }
    bool AtOldest() const { return m_atOldest; }
    // Writes every row the filter admits to file, as the window shows them
    // (JournalViewCsv).
    void Export(const QString &file);

    // Rows the filter admits in all, once counted; -1 before.
    qint64 Total() const { return m_total; }
    bool Loading() const { return m_loading; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // What the view is doing or found: "共 N 条", "正在读取…", an error.
    void StatusChanged(const QString &status);
    // A page arrived (or the reading failed): the first after SetFilter
    // included.
    void PageLoaded();
    // The rows were counted (or the count failed), after the first page.
    void Counted();
    // The export ended: what it wrote, or why it did not.
    void Exported(bool ok, const QString &message);

private:
    struct TPage
    {
        int Generation = 0;
        bool Newer = false; // rows above the first one held, not below the last
        std::vector<QStringList> Cells; // newest first
        std::optional<TJournalPosition> First, Last;
        bool AtEnd = false; // no row beyond these on their side
        qint64 Total = -1;
        QString Error;
    };
    void restart(TCardJournal::TFrom from);
    void load(TCardJournal::TFrom from);
    void count();
    void received(const TPage &page);
    void counted(const TPage &page);
    void showStatus();
    // The answers of the worker's jobs, taken on the window's thread when
    // the worker wakes it (a queued call of takeAnswers). A mutex of the
    // standard library hands them over, which the thread checkers see.
    struct TInbox
    {
        std::mutex Mutex;
        std::deque<std::function<void(TJournalModel &)>> Answers; // under Mutex
        QObject *Receiver = nullptr; // under Mutex: the model while it lives
    };
    using TAnswer = std::function<void(TJournalModel &)>;
    static TJournalWorker::TDelivery deliver(const std::shared_ptr<TInbox> &inbox, TAnswer answer);
    void post(TJournalWorker::TJob job);
    Q_INVOKABLE void takeAnswers();

    const QStringList m_header;
    TJournalWorker m_worker;
    std::shared_ptr<TInbox> m_inbox = std::make_shared<TInbox>();
    TJournalFilter m_filter;
    int m_filterGeneration = 0; // a count for an older filter is dropped
    int m_generation = 0; // of the list; a page for an older one is dropped
    std::vector<QStringList> m_cells;
    std::optional<TJournalPosition> m_first, m_last; // the top and bottom rows held
    bool m_atNewest = false, m_atOldest = false;
    bool m_loading = false;
    qint64 m_total = -1;
    QString m_error;
};

// The window: the two filter fields, 查询, 导出…, the table and its status.
class TFrmJournal : public QDialog
{
    Q_OBJECT
public:
    TFrmJournal(const QString &connectionString, QWidget *owner);

    TJournalModel *Model() const { return m_model; }
    QLineEdit *CardNumberEdit = nullptr;
    QLineEdit *SerialEdit = nullptr;
    QPushButton *FindButton = nullptr;
    QPushButton *ExportButton = nullptr;
    QTableView *Table = nullptr;
    QLabel *StatusLabel = nullptr;

    // The export's file: asked with a file dialog; tests set the answer.
    std::function<QString()> AskExportFile;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void FindClick();
    void pageLoaded();

    // Where Ctrl+End or Ctrl+Home goes once its page is there.
    enum class TGoTo { None, Newest, Oldest };
    TGoTo m_goTo = TGoTo::None;
    bool m_sized = false; // the columns were sized to the first page
    std::optional<QPoint> m_dragFrom; // the press, from the window's corner
    void ExportClick();

    TJournalModel *m_model = nullptr;
};
