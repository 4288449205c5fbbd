#include "platform/core/Dialogs.h"

#include "platform/core/AnsiString.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {

TMessageBoxHook &hook()
{
    static TMessageBoxHook h;
    return h;
}

// A message box that only its buttons can close.
class ButtonsOnlyBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override
    {
        if (!clickedButton()) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

int32_t show(const TMessageBoxCall &call)
{
    if (hook())
        return hook()(call);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (call.Type & MB_ICONMASK) {
    case MB_ICONHAND:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONASTERISK:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QWidget *owner = call.Owner ? call.Owner.data() : QApplication::activeWindow();
    const bool yesNo = (call.Type & MB_TYPEMASK) == MB_YESNO;
    if (yesNo) {
        ButtonsOnlyBox box(icon, call.Caption, call.Text, QMessageBox::Yes | QMessageBox::No, owner,
            Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        box.setDefaultButton(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        return box.exec() == QMessageBox::Yes ? IDYES : IDNO;
    }
    QMessageBox box(icon, call.Caption, call.Text, QMessageBox::Ok, owner);
    box.exec();
    return IDOK;
}

QString untilZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return FromAnsi(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

void SetMessageBoxHook(TMessageBoxHook h)
{
    hook() = std::move(h);
}

int32_t MessageBoxA(QWidget *owner, const QByteArray &text, const QByteArray &caption, uint32_t type)
{
    return show({ owner, untilZero(text), untilZero(caption), type });
}

void ShowErrorDialog(const QString &text)
{
    show({ nullptr, text, QStringLiteral("Error"), MB_OK | MB_ICONHAND });
}
