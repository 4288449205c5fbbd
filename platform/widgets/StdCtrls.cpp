/*
 * Puts callbacks and simple properties on top of Qt's line edit, push button and label. In the
 * edit a key passes OnKeyDown, the default button, the cut and paste override and OnKeyPress in
 * that order, and reaches QLineEdit only when none of them takes it; text from an input method
 * joins at OnKeyPress. Enter finds the default button by two ways: the edit asks
 * ClickDefaultButton itself, while an event filter on the window catches the key when other
 * controls let it bubble up.
 */
#include "platform/widgets/StdCtrls.h"

#include "platform/core/Forms.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QValidator>

namespace {

// Holds typed and pasted letters in upper or lower case; the line edit runs
// every user change through its validator and keeps what it returns.
class CharCaseValidator : public QValidator
{
public:
    CharCaseValidator(TEditCharCase charCase, QObject *parent)
        : QValidator(parent)
        , m_charCase(charCase)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        Q_UNUSED(pos);
        input = m_charCase == TEditCharCase::ecUpperCase ? input.toUpper() : input.toLower();
        return Acceptable;
    }

private:
    TEditCharCase m_charCase;
};

bool isEnterKey(const QKeyEvent *event)
{
    // The numeric pad's Enter carries KeypadModifier, so that one is masked out; Shift+Enter or
    // Ctrl+Enter does not count.
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The character a key types, as the classic edit's key-press event sees it;
// null for keys that type nothing.
QChar typedChar(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
        return QChar(ctrl ? 127 : 8);
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QChar(13);
    case Qt::Key_Escape:
        return QChar(27);
    default:
        break;
    }
    // Ctrl+C gives 67 - 65 + 1 = 3. With Alt held too, the next test returns null.
    if (ctrl && !(mods & Qt::AltModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return QChar(event->key() - Qt::Key_A + 1);
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    const QString text = event->text();
    // Tab (9) and Delete (127) fail this test, and so does a character of two UTF-16 units;
    // OnKeyPress is not asked about them.
    if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() != 127)
        return text[0];
    return {};
}

// Clicks the default button for the keys that bubble up to the window from
// controls that do not use Enter themselves.
class DefaultButtonFilter : public QObject
{
public:
    explicit DefaultButtonFilter(QObject *parent)
        : QObject(parent)
    {
        // SetDefault looks for this name to avoid installing a second filter, which would click
        // twice.
        setObjectName(name());
    }
    static QString name() { return QStringLiteral("defaultButtonFilter"); }

protected:
    // Returns true, ending the event, only when a button was clicked; otherwise the window handles
    // Enter itself.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && isEnterKey(static_cast<QKeyEvent *>(event)))
            if (auto *widget = qobject_cast<QWidget *>(watched))
                return ClickDefaultButton(widget);
        return false;
    }
};

} // namespace

TEdit::TEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(32767);
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, &TEdit::textChangedByUser);
}

void TEdit::SetPasswordChar(QChar passwordChar)
{
    m_passwordChar = passwordChar;
    if (passwordChar.isNull()) {
        setStyleSheet(QString());
        setEchoMode(QLineEdit::Normal);
        return;
    }
    // The style draws its own bullet unless told the character to use.
    setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(passwordChar.unicode()));
    setEchoMode(QLineEdit::Password);
}

QString TEdit::applyCharCase(const QString &text) const
{
    switch (m_charCase) {
    case TEditCharCase::ecUpperCase:
        return text.toUpper();
    case TEditCharCase::ecLowerCase:
        return text.toLower();
    case TEditCharCase::ecNormal:
        break;
    }
    return text;
}

void TEdit::SetText(const QString &text)
{
    // Case comes before the cut because upper-casing can lengthen text: "straße" becomes
    // "STRASSE", which a limit of 6 cuts to "STRASS".
    QString value = applyCharCase(text);
    if (m_maxLength > 0)
        value.truncate(m_maxLength);
    // Compared after conversion, so setting "ab" where an upper-case edit holds "AB" neither moves
    // the caret nor runs OnChange.
    if (value == this->text())
        return;
    // The caret goes to the start before the change event runs, so a handler
    // that selects or moves the caret keeps what it did.
    m_settingText = true;
    setText(value);
    setCursorPosition(0);
    m_settingText = false;
    // The flag silenced textChangedByUser during setText, so OnChange runs once; it is down again
    // here, so edits the handler makes are reported too.
    if (OnChange)
        OnChange();
}

void TEdit::textChangedByUser()
{
    if (!m_settingText && OnChange)
        OnChange();
}

void TEdit::SetCharCase(TEditCharCase charCase)
{
    m_charCase = charCase;
    delete validator();
    if (charCase != TEditCharCase::ecNormal)
        setValidator(new CharCaseValidator(charCase, this));
    // Text already held is converted as well, and going through SetText runs OnChange when a
    // letter changes.
    const QString value = applyCharCase(text());
    if (value != text())
        SetText(value);
}

void TEdit::SetMaxLength(int length)
{
    // Zero and negative lengths both store 0, which stops SetText from cutting and gives the line
    // edit back the constructor's limit.
    m_maxLength = length > 0 ? length : 0;
    setMaxLength(m_maxLength > 0 ? m_maxLength : 32767);
}

void TEdit::SetColor(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Base, color);
    setPalette(pal);
}

int TEdit::SelStart() const
{
    // selectionStart() is -1 without a selection, so the caret stands in for it.
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

void TEdit::SetSelLength(int length)
{
    const int start = SelStart();
    setSelection(start, length);
}

QMenu *TEdit::CreateEditMenu()
{
    QMenu *menu = createStandardContextMenu();
    // The line edit's own menu names its entries only by their texts, which
    // begin with its translated captions.
    const struct
    {
        QString Caption;
        const char *Name;
        TEditCommand Command;
    } commands[] = { { QLineEdit::tr("Cu&t"), "edit-cut", TEditCommand::Cut },
        { QLineEdit::tr("&Paste"), "edit-paste", TEditCommand::Paste },
        { QLineEdit::tr("Delete"), "edit-delete", TEditCommand::Delete } };
    for (QAction *action : menu->actions())
        for (const auto &entry : commands) {
            if (action->isSeparator() || !action->text().startsWith(entry.Caption))
                continue;
            action->setObjectName(QLatin1String(entry.Name));
            if (!OnEditCommand)
                continue;
            // Without this the edit's own cut, paste or delete would run as well as OnEditCommand.
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this, command = entry.Command] {
                if (OnEditCommand)
                    OnEditCommand(command);
            });
        }
    return menu;
}

void TEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateEditMenu();
    // popup() returns at once, so the menu must delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TEdit::keyPressEvent(QKeyEvent *event)
{
    if (OnKeyDown) {
        int key = event->key();
        // A handler may destroy the edit, for instance by closing its form; the guard turns null
        // then and no member is touched afterwards.
        QPointer<TEdit> self(this);
        OnKeyDown(key, event->modifiers());
        if (!self)
            return;
        // Only 0 has an effect; another value written to key is ignored, as the original event
        // goes on.
        if (key == 0) {
            event->accept();
            return;
        }
    }
    if (isEnterKey(event) && ClickDefaultButton(this)) {
        event->accept();
        return;
    }
    const QChar typed = typedChar(event);
    // Ctrl+X and Ctrl+V type 24 and 22, so they skip this branch and go to OnKeyPress;
    // Shift+Delete and Shift+Insert type nothing and are caught here.
    if (typed.isNull() && OnEditCommand && !isReadOnly()) {
        for (const auto &[keys, command] : { std::pair { QKeySequence::Cut, TEditCommand::Cut },
                 std::pair { QKeySequence::Paste, TEditCommand::Paste } })
            if (event->matches(keys)) {
                event->accept();
                OnEditCommand(command);
                return;
            }
    }
    if (!typed.isNull() && OnKeyPress) {
        QChar key = typed;
        QPointer<TEdit> self(this);
        OnKeyPress(key);
        if (!self)
            return;
        if (key.isNull()) {
            event->accept();
            return;
        }
        if (key != typed) {
            // With key 0 the line edit has only the text to act on, so it inserts the replacement.
            QKeyEvent replaced(event->type(), 0, Qt::NoModifier, QString(key));
            QLineEdit::keyPressEvent(&replaced);
            event->setAccepted(replaced.isAccepted());
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // An event that only updates the composition commits nothing, so it passes unfiltered.
    if (!OnKeyPress || event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QString admitted;
    QPointer<TEdit> self(this);
    for (QChar c : event->commitString()) {
        QChar key = c;
        OnKeyPress(key);
        if (!self)
            return;
        if (!key.isNull())
            admitted += key;
    }
    // Composition text and replacement range are carried over; if the handler clears digits, a
    // committed "a1b" arrives as "ab".
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(admitted, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
}

TButton::TButton(QWidget *parent)
    : QPushButton(parent)
{
    // Otherwise Qt's dialogs could pick a button for Enter by themselves, beside the one marked by
    // SetDefault.
    setAutoDefault(false);
    // Connected first, so the form has its result before any click handler runs.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_modalResult == 0)
            return;
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *form = qobject_cast<TForm *>(w)) {
                form->SetModalResult(m_modalResult);
                return;
            }
    });
}

void TButton::SetDefault(bool isDefault)
{
    m_default = isDefault;
    QWidget *win = window();
    // A button without a parent is its own window, hence the test against this. The filter stays
    // after SetDefault(false), harmlessly, since Default() is read at each key press.
    if (isDefault && win != this && !win->findChild<QObject *>(DefaultButtonFilter::name(), Qt::FindDirectChildrenOnly))
        win->installEventFilter(new DefaultButtonFilter(win));
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    // Accepting Enter here keeps it from bubbling up to the window's filter, so the focused button
    // wins over the default one.
    if (isEnterKey(event)) {
        click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

bool ClickDefaultButton(QWidget *control)
{
    if (!control)
        return false;
    const auto buttons = control->window()->findChildren<TButton *>();
    for (TButton *button : buttons)
        if (button->Default() && button->isEnabled() && button->isVisible()) {
            // Returns straight after the click, since its handlers may destroy the window and the
            // buttons listed.
            button->click();
            return true;
        }
    return false;
}

TLabel::TLabel(QWidget *parent)
    : QLabel(parent)
{
}

void TLabel::SetCaption(const QString &caption)
{
    setText(caption);
    if (m_autoSize)
        adjustSize();
}

void TLabel::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    // Fits the present caption at once; switching off leaves the size as it is.
    if (autoSize)
        adjustSize();
}
