#include "platform/core/Forms.h"

#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "platform/core/SysUtils.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QScreen>

#include <map>

TApplication *Application = nullptr;

TForm::TForm(QWidget *owner)
    : QWidget(owner, Qt::Window)
    , m_owner(owner)
{
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    m_borderStyle = style;
    m_sizeFixed = style != TBorderStyle::bsSizeable && style != TBorderStyle::bsSizeToolWin;
    applySizeHints();
}

void TForm::SetSizeFixed(bool fixed)
{
    if (m_sizeFixed == fixed)
        return;
    m_sizeFixed = fixed;
    applySizeHints();
}

void TForm::SetClientSize(int width, int height)
{
    resize(width, height);
    if (m_sizeFixed)
        setFixedSize(width, height);
}

void TForm::applySizeHints()
{
    // The buttons a window manager draws, and the functions it offers, follow
    // these hints; a window whose smallest and largest size are the same
    // offers no resize and no maximise.
    Qt::WindowFlags flags = Qt::Window;
    switch (m_borderStyle) {
    case TBorderStyle::bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case TBorderStyle::bsSingle:
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case TBorderStyle::bsDialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case TBorderStyle::bsToolWindow:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case TBorderStyle::bsSizeToolWin:
        flags = Qt::Tool;
        break;
    case TBorderStyle::bsSizeable:
        break;
    }
    if (m_sizeFixed) {
        setFixedSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    if (flags == windowFlags())
        return;
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void TForm::AfterConstruction()
{
    if (m_created)
        return;
    m_created = true;
    DoCreate();
}

void TForm::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        place();
        QPointer<TForm> self(this);
        // An error in the show handler is reported like one in any other
        // event handler, and the form is shown all the same.
        try {
            DoShow();
        } catch (const std::exception &e) {
            if (Application)
                Application->ShowException(e);
        }
        if (!self)
            return;
    }
    QWidget::setVisible(visible);
}

// The place is set before the window exists on screen. A window moved only
// once it is there keeps, for a moment, a place the window manager has not
// confirmed, and a move the window manager then starts from the title bar
// is reckoned from that place: the first drag would throw the window off.
void TForm::place()
{
    // A maximised or minimised window has no place of its own to take yet.
    if (m_placed || m_position == TPosition::poDesigned || windowState() != Qt::WindowNoState)
        return;
    m_placed = true;
    QRect area;
    if (m_position == TPosition::poOwnerFormCenter && m_owner)
        area = m_owner->window()->frameGeometry();
    else if (QScreen *s = screen())
        area = s->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Asked for before the window is mapped; the window system grants it
    // once the window is on screen.
    if (!event->spontaneous())
        activateWindow();
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F4 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier) {
        event->accept();
        Close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm::SetModalResult(int32_t result)
{
    m_modalResult = result;
    if (result != mrNone && m_modalLoop)
        m_modalLoop->quit();
}

int32_t TForm::ShowModal()
{
    if (m_modalLoop)
        return mrNone;
    m_modalResult = mrNone;
    QEventLoop loop;
    m_modalLoop = &loop;
    const Qt::WindowModality oldModality = windowModality();
    setWindowModality(Qt::ApplicationModal);
    QPointer<TForm> self(this);
    const QPointer<QWidget> owner = m_owner;
    show();
    while (self && isVisible()) {
        if (m_modalResult == mrNone)
            loop.exec();
        if (!self)
            break;
        if (m_modalResult == mrNone) // the loop ended another way
            m_modalResult = mrCancel;
        if (!closeForm())
            m_modalResult = mrNone;
    }
    // The owner takes the keyboard back, as from a closed message box; the
    // form itself may be gone by now.
    if (owner && owner->window()->isVisible())
        owner->window()->activateWindow();
    if (!self)
        return mrCancel;
    m_modalLoop = nullptr;
    setWindowModality(oldModality);
    return m_modalResult;
}

void TForm::Close()
{
    if (m_modalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    closeForm();
}

bool TForm::closeForm()
{
    if (m_closing)
        return false;
    m_closing = true;
    QPointer<TForm> self(this);
    bool closed = false;
    if (CloseQuery()) {
        TCloseAction action = TCloseAction::caHide;
        DoClose(action);
        if (self) {
            switch (action) {
            case TCloseAction::caNone:
                break;
            case TCloseAction::caMinimize:
                showMinimized();
                break;
            case TCloseAction::caHide:
                hide();
                closed = true;
                break;
            case TCloseAction::caFree:
                hide();
                deleteLater();
                closed = true;
                break;
            }
        }
    }
    if (self)
        m_closing = false;
    if (closed && self && Application && Application->MainForm() == this)
        Application->quit();
    return closed;
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The window system's close (close box, Alt+F4) takes the form's own
    // close path; the form hides or frees itself there.
    event->ignore();
    if (m_closing)
        return;
    Close();
}

namespace {

// The windows are designed in "宋体"; on Debian the same glyphs come from
// WenQuanYi Zen Hei.
const std::vector<std::pair<QString, QStringList>> &designFamilies()
{
    static const std::vector<std::pair<QString, QStringList>> families {
        { QStringLiteral("宋体"), { QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("SimSun") } },
        { QStringLiteral("SimSun"), { QStringLiteral("WenQuanYi Zen Hei") } },
    };
    return families;
}

} // namespace

QString InstalledFamily(const QString &designFamily)
{
    // Looked up once a run: each look-up asks fontconfig about the name.
    // The windows are built on the one user-interface thread.
    static std::map<QString, QString> resolved;
    const auto known = resolved.find(designFamily);
    if (known != resolved.end())
        return known->second;
    QString installed = designFamily;
    for (const auto &[design, standIns] : designFamilies())
        if (design == designFamily)
            for (const QString &family : standIns)
                if (QFontDatabase::hasFamily(family)) {
                    installed = family;
                    break;
                }
    resolved.emplace(designFamily, installed);
    return installed;
}

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    Application = this;
    // For a font asked for by its design name all the same.
    for (const auto &[design, standIns] : designFamilies())
        QFont::insertSubstitutions(design, standIns);
    // Only closing the main form ends the run, not the last visible window.
    setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const QString &title)
{
    m_title = title;
}

QString TApplication::ExeName() const
{
    return QCoreApplication::applicationFilePath();
}

int TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    return exec();
}

void TApplication::Minimize()
{
    for (QWidget *w : topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            w->showMinimized();
}

void TApplication::ProcessMessages()
{
    processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const std::exception &e)
{
    QString text;
    if (const auto *ex = dynamic_cast<const Exception *>(&e))
        text = ex->Message;
    else
        text = QString::fromLocal8Bit(e.what());
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    MessageBoxA(nullptr, ToAnsi(text), ToAnsi(m_title), MB_OK | MB_ICONHAND);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    // An exception must never cross Qt's event dispatch: show it and go on.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
    return false;
}
