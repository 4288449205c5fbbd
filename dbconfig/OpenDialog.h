// A file-open dialog with a title and a filter in the classic form
// "Description|patterns|Description|patterns", patterns separated by ';'.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The classic filter in the form Qt's file dialogs take: "Description
// (patterns)" entries separated by ";;". A description that already ends
// with its patterns in parentheses keeps them once.
QString QtFileFilter(const QString &filter);

class TOpenDialog : public QObject
{
    Q_OBJECT
public:
    explicit TOpenDialog(QObject *parent);

    QString Title() const { return m_title; }
    void SetTitle(const QString &title) { m_title = title; }
    QString Filter() const { return m_filter; }
    void SetFilter(const QString &filter) { m_filter = filter; }

    // The full path of the file picked by the last Execute.
    QString FileName() const { return m_fileName; }

    // Runs the dialog owned by owner; false when the operator cancels.
    bool Execute(QWidget *owner);

    // Runs in place of the file dialog when set, with the title and the
    // filter in Qt's form; its result is the file picked, none for cancel.
    // Tests set it to pick a file without a dialog.
    using TRunner = std::function<std::optional<QString>(const QString &title, const QString &qtFilter)>;
    void SetRunner(TRunner runner) { m_runner = std::move(runner); }

private:
    QString m_title;
    QString m_filter;
    QString m_fileName;
    TRunner m_runner;
};
