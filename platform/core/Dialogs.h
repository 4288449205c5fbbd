// Modal message boxes, with the flags and answer codes of the classic
// message box call, and a seam through which tests answer them.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

enum : uint32_t {
    MB_OK = 0x00,
    MB_YESNO = 0x04,
    MB_ICONHAND = 0x10, // stop
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30, // warning
    MB_ICONASTERISK = 0x40, // information
    MB_DEFBUTTON2 = 0x100, // the second button (No) is the default: Enter or Space alone answers no
    MB_TYPEMASK = 0x0F,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
};

enum : int32_t { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct TMessageBoxCall
{
    QPointer<QWidget> Owner;
    QString Text;
    QString Caption;
    uint32_t Type = MB_OK;
};

// While a hook is set, every box is handed to it instead of being shown, and
// its result is the answer. Tests set one to see and answer the boxes; an
// empty hook shows the real boxes again.
using TMessageBoxHook = std::function<int32_t(const TMessageBoxCall &)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// Shows a modal box owned by owner (or by the active window when owner is
// null) and returns the code of the button pressed. Text and caption are GBK
// bytes and end at their first zero byte. A Yes/No box has no close button
// and ignores Escape: only its two buttons close it.
int32_t MessageBoxA(QWidget *owner, const QByteArray &text, const QByteArray &caption, uint32_t type);

// The standard error dialog: caption "Error", stop icon, one OK button,
// modal to the application.
void ShowErrorDialog(const QString &text);
