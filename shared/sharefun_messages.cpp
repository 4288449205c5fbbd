// The three message boxes of the shared routines, apart from the rest of
// sharefun so that what links only the settings store and the text helpers
// links nothing of the windows.
#include "shared/sharefun.h"

#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"

namespace {

int32_t message(QWidget *owner, const QString &text, const char *caption, uint32_t type)
{
    // The text goes through a buffer of 256 bytes: 255 and the zero. A cut
    // never splits a two-byte character.
    QByteArray bytes = ToAnsi(text);
    if (bytes.size() > 255) {
        qsizetype keep = 0;
        while (keep < bytes.size()) {
            const qsizetype len = static_cast<unsigned char>(bytes[keep]) >= 0x81 ? 2 : 1;
            if (keep + len > 255)
                break;
            keep += len;
        }
        bytes.truncate(keep);
    }
    return MessageBoxA(owner, bytes, ToAnsi(QString::fromUtf8(caption)), type);
}

} // namespace

int32_t MsgHint(QWidget *owner, const QString &text)
{
    return message(owner, text, "提示", MB_OK | MB_ICONEXCLAMATION);
}

int32_t MsgError(QWidget *owner, const QString &text)
{
    return message(owner, text, "错误", MB_OK | MB_ICONHAND);
}

int32_t MsgConfirm(QWidget *owner, const QString &text)
{
    return message(owner, text, "确认", MB_YESNO | MB_ICONQUESTION);
}

int32_t MsgConfirmDefaultNo(QWidget *owner, const QString &text)
{
    return message(owner, text, "确认", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}
