// The standard controls of the forms: edits, push buttons, labels and group
// boxes, with the properties and events the forms are written against.
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <cstdint>
#include <functional>

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// The commands of an edit's context menu that change its text.
enum class TEditCommand { Cut, Paste, Delete };

// The background of read-only fields: the system's scroll-bar colour.
inline QColor clScrollBar()
{
    return QColor(212, 208, 200);
}

// A one-line edit.
//
// Keys run through two events before the edit acts on them: OnKeyDown sees
// the key (a Qt::Key value) and can clear it (set it to 0), so the edit
// ignores the key; OnKeyPress then sees the character the key types
// (Backspace is 8, Enter 13, Escape 27, Ctrl+A..Ctrl+Z are 1..26) and can
// swallow it (set it to 0) or replace it. Characters committed by an input
// method go through OnKeyPress one by one as well. Enter is first offered to
// the window's default button (see TButton::SetDefault) and reaches
// OnKeyPress only when none takes it.
//
// SetText puts the caret at the start and, like typing, runs OnChange when
// the text changes. With ecUpperCase every letter is held in upper case,
// whether typed, pasted or set by the program.
//
// Like the classic edit control it takes no drops: dragged text would pass
// by the key events and their filters.
class TEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TEdit(QWidget *parent);

    QString Text() const { return text(); }
    void SetText(const QString &text);

    TEditCharCase CharCase() const { return m_charCase; }
    void SetCharCase(TEditCharCase charCase);

    // 0 is no limit. The limit holds for typing and pasting; SetText keeps
    // at most this many characters as well.
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length);

    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }

    // A password character other than null shows every character as it;
    // null shows the text itself.
    QChar PasswordChar() const { return m_passwordChar; }
    void SetPasswordChar(QChar passwordChar);

    void SetColor(const QColor &color);
    void SetHint(const QString &hint) { setToolTip(hint); }

    // The selection's left end and length; SetSelStart puts the caret there
    // and clears the selection, SetSelLength selects from SelStart.
    int SelStart() const;
    int SelLength() const { return static_cast<int>(selectedText().size()); }
    void SetSelStart(int start) { setCursorPosition(start); }
    void SetSelLength(int length);
    void SelectAll() { selectAll(); }

    bool Focused() const { return hasFocus(); }

    std::function<void(int &key, Qt::KeyboardModifiers shift)> OnKeyDown;
    std::function<void(QChar &key)> OnKeyPress;
    std::function<void()> OnChange;
    // When set, cut, paste and delete of the context menu, and the keys for
    // them that type no character (Shift+Insert, Shift+Delete), run this
    // instead of the edit's own editing; copy, undo and select all stay.
    std::function<void(TEditCommand command)> OnEditCommand;

    // The context menu a right click opens, for the caller to show.
    QMenu *CreateEditMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QString applyCharCase(const QString &text) const;
    void textChangedByUser();

    TEditCharCase m_charCase = TEditCharCase::ecNormal;
    QChar m_passwordChar;
    int m_maxLength = 0;
    bool m_settingText = false;
};

// A push button. Clicking it first sets its ModalResult, when not mrNone, as
// its form's modal result, then runs the click handlers connected to
// clicked(). Enter on a focused button clicks that button.
class TButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TButton(QWidget *parent);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption) { setText(caption); }

    int32_t ModalResult() const { return m_modalResult; }
    void SetModalResult(int32_t result) { m_modalResult = result; }

    // The window's default button: Enter pressed in any control of the
    // window but another button clicks it while it is enabled and visible.
    // Call it once the button sits in its window.
    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int32_t m_modalResult = 0;
    bool m_default = false;
};

// Clicks the default button of control's window when it is enabled and
// visible; false when there is none that can be clicked.
bool ClickDefaultButton(QWidget *control);

// A static text; with AutoSize (the default) it takes the size of its text.
class TLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TLabel(QWidget *parent);

    QString Caption() const { return text(); }
    void SetCaption(const QString &caption);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

private:
    bool m_autoSize = true;
};

// A framed group of controls with a caption.
class TGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    explicit TGroupBox(QWidget *parent)
        : QGroupBox(parent)
    {
    }

    QString Caption() const { return title(); }
    void SetCaption(const QString &caption) { setTitle(caption); }
};
