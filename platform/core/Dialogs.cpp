#include "platform/core/Dialogs.h"

#include "platform/core/AnsiString.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace {

TMessageBoxHook &hook()
{
    static TMessageBoxHook h;
    return h;
}

// A message box centred over the window that owns it and made the active
// window, with or without a window manager. A Yes/No box only its buttons
// can close.
class OwnedBox : public QMessageBox
{
public:
    OwnedBox(Icon icon, const QString &caption, const QString &text, StandardButtons buttons, QWidget *owner,
        bool buttonsOnly)
        : QMessageBox(icon, caption, text, buttons, owner,
              buttonsOnly ? Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          : Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
        , m_owner(owner)
        , m_buttonsOnly(buttonsOnly)
    {
    }

protected:
    void showEvent(QShowEvent *e) override
    {
        // The box has its final size once its own show handling has run,
        // and is not yet on screen: the place set here is the one it opens
        // at. Set explicitly, a window manager keeps it rather than placing
        // the box by its own rules. An owner not yet shown is centred on the
        // place it is about to take.
        QMessageBox::showEvent(e);
        if (m_owner && !e->spontaneous()) {
            const QRect ownerArea = m_owner->window()->frameGeometry();
            QRect box(QPoint(0, 0), frameGeometry().size());
            box.moveCenter(ownerArea.center());
            if (const QScreen *s = m_owner->window()->screen()) {
                const QRect screenArea = s->availableGeometry();
                box.moveLeft(std::max(screenArea.left(), std::min(box.left(), screenArea.right() - box.width() + 1)));
                box.moveTop(std::max(screenArea.top(), std::min(box.top(), screenArea.bottom() - box.height() + 1)));
            }
            move(box.topLeft());
        }
        if (!e->spontaneous())
            activateWindow();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (m_buttonsOnly && e->key() == Qt::Key_Escape) {
            e->accept();
            return;
        }
        // Alt+F4 closes the box as the window manager's binding would, also
        // where there is none; a Yes/No box refuses it in closeEvent.
        if (e->key() == Qt::Key_F4 && (e->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
            e->accept();
            close();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent *e) override
    {
        if (m_buttonsOnly && !clickedButton()) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }

private:
    QPointer<QWidget> m_owner;
    bool m_buttonsOnly = false;
};

// The owner is the active window again once its box has closed, as it was
// before; without a window manager nothing else would make it so, and the
// keyboard would reach no window at all.
void reactivate(const QPointer<QWidget> &owner)
{
    if (owner && owner->window()->isVisible())
        owner->window()->activateWindow();
}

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
        OwnedBox box(icon, call.Caption, call.Text, QMessageBox::Yes | QMessageBox::No, owner, true);
        box.setDefaultButton((call.Type & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
        const int32_t answer = box.exec() == QMessageBox::Yes ? IDYES : IDNO;
        reactivate(call.Owner);
        return answer;
    }
    OwnedBox box(icon, call.Caption, call.Text, QMessageBox::Ok, owner, false);
    box.exec();
    reactivate(call.Owner);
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
