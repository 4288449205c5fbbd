// The shared routines: the settings store, the text and hex helpers and the
// three message boxes. The boxes are a library of their own
// (varnel_messages); the rest links only Qt Core.
#pragma once

#include "platform/core/Variant.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

// How a setting is stored and read; passed as a 32-bit integer.
enum TIniValueKind : int32_t {
    ivkText = 0,
    ivkInteger = 1,
    ivkFloat = 2,
    ivkDate = 3,
    ivkDateTime = 4,
    ivkBoolean = 5,
    ivkTime = 6,
};

// The settings file in use: ActiveIniFile when set, else
// AppPath + "/KelvoConfig.ini".
QString SettingsFileName();

// Where the settings store reports a failed read or write: it is given
// "Read ini file error!" or "Write ini file error!", followed, when a
// permission is the cause, by a line naming the file and the group to join
// (fileaccess::AccessDenialText). The program sets it to
// the standard error dialog at start-up; until a reporter is set, the text
// goes to standard error.
using TIniErrorReporter = std::function<void(const QString &text)>;
void SetIniErrorReporter(TIniErrorReporter reporter);

// Reads one setting from the settings file in use. A missing file or key
// gives the kind's default; an unknown kind gives the empty value silently;
// a file that cannot be read reports "Read ini file error!" and gives the
// empty value.
TVariant ReadIniValue(int32_t kind, const QString &section, const QString &key);

// Writes one setting, converted to the kind's type. An unknown kind writes
// nothing and returns false silently; a value that does not convert, or a
// file that cannot be written, reports "Write ini file error!" and returns
// false.
bool WriteIniValue(int32_t kind, const QString &section, const QString &key, const TVariant &value);

// The six start-up reads into ReaderInfo, BeepOk and BeepErr.
void LoadSystemConfig();
void InitSystem();

// The installation's DES key: 16 hexadecimal digits in a file beside the
// program, blanks and line breaks after them allowed. False, DesKey
// untouched, when the file is missing, unreadable, not a regular file or
// malformed.
inline constexpr const char *DesKeyFileName = "deskey.hex";
bool LoadDesKey(const QString &fileName);

// The key in the text of such a file: the 16 digits (either case) give the
// 8 bytes, high half first; only blanks, tabs and line breaks may follow, and
// the whole text is at most DesKeyFileMaxSize bytes. No result otherwise.
inline constexpr qsizetype DesKeyFileMaxSize = 64;
std::optional<std::array<uint8_t, 8>> DesKeyFromText(const QByteArray &text);

// Hexadecimal digits: '0'..'9', 'A'..'F' and 'a'..'f' give 0..15; anything
// else -1. Every text of digits is read by this rule, but the few the next
// one reads.
int32_t HexDigitValue(QChar c);

// '0'..'9' and 'A'..'F' give 0..15; anything else, 'a'..'f' included, -1:
// the key file's digits and the card fields' as the card write reads them.
int32_t HexCharValue(char c);

// Bytes as upper-case digit pairs with separator between them: "DE AD BE EF".
QString HexByteText(const uint8_t *bytes, int count, const QString &separator = QStringLiteral(" "));

// A card number's three bytes as the card number field shows them: "00 01 02".
QString CardNumberText(int32_t cardNumber);

// A text of nothing but codes 0 to 32 becomes empty; otherwise every blank
// (code 32) is deleted and other control characters stay.
void RemoveSpaces(QByteArray &text);

// The last count bytes of text; the empty text for a text of nothing but
// codes 0 to 32 or a count of 0 or less.
QByteArray RightChars(const QByteArray &text, int32_t count);

// Modal boxes owned by owner; the text is cut to 255 GBK bytes.
int32_t MsgHint(QWidget *owner, const QString &text);
int32_t MsgError(QWidget *owner, const QString &text);
int32_t MsgConfirm(QWidget *owner, const QString &text); // IDYES or IDNO
// MsgConfirm with 否 as the default button, for a question where a key
// pressed by habit must not be the yes.
int32_t MsgConfirmDefaultNo(QWidget *owner, const QString &text);
