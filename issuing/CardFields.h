// The card fields of the main window as texts: overwrite editing of the hex
// byte groups, packing them into the bytes of a management card, and the
// decimal to hexadecimal converter.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <Qt>

#include <array>
#include <cstdint>
#include <optional>

// A card field after one typed character: its text and where the caret goes.
struct TFieldEdit
{
    QString Text;
    int Caret = 0;
    friend bool operator==(const TFieldEdit &, const TFieldEdit &) = default;
};

// One character typed into a card field ("FF FF FF": pairs of hex digits
// separated by single blanks) in overwrite mode. selStart is the caret, or
// the left end of a selection, which collapses there. A hex digit replaces
// the character at the caret, hopping over blanks; Backspace (8) turns the
// digit before the caret into "0", stepping over a blank on its own press;
// the text never changes length. Any other character changes nothing but
// the selection. An empty field takes no key at all: no result.
std::optional<TFieldEdit> OverwriteFieldKey(const QString &text, int selStart, QChar key);

// Whether a key pressed in a card field may go on to the field at all. A
// character the key types goes through OverwriteFieldKey; the keys that
// move the caret or the focus, Enter and the edit menu's keys go on as
// they are. Delete would remove characters, and the field's own handling
// would insert the text of a key held with Alt or Meta (Alt+G, Alt+Space,
// AltGr): none of them ever reaches it. Alt+F4 goes on, to close the window,
// as do Alt, Ctrl, Shift and Meta pressed alone.
bool CardFieldKeyGoesOn(int key, Qt::KeyboardModifiers modifiers);

// A card field after a command of its edit menu, which keeps the field's
// layout as typing does. Cut and delete turn the selected digits into "0"
// and leave the blanks; the caret goes to the selection's left end. A paste
// does that to the selection, then writes its characters over the field from
// there as typed digits are, hopping over the blanks and stopping at the
// field's end; blanks and line breaks in it are dropped. What it writes is
// not filtered: text that is no hex digit stays in the field, and the card
// write refuses it. An empty field takes no command: no result.
std::optional<TFieldEdit> ClearFieldSelection(const QString &text, int selStart, int selLength);
std::optional<TFieldEdit> PasteIntoField(const QString &text, int selStart, int selLength, const QString &pasted);

// The byte of one pair of digits: the high digit's value shifted left by 4,
// OR the low digit's value masked to 4 bits, taken to 8 bits. A character
// that is no hex digit counts as -1 (so F in the low digit); PackCardFields
// never lets one through.
uint8_t HexPairByte(char high, char low);

// The card as the card library takes it.
struct TCardData
{
    uint8_t Version = 0;
    std::array<uint8_t, 3> UnitCode {}; // 2 bytes of the unit code, then 0
    int32_t CardNo = 0; // 3 bytes, most significant first
    std::array<uint8_t, 4> PersonId {};
    uint8_t SubCode = 0;
    uint8_t FuncAttr = 0;
};

// The six card fields in window order: version, unit code, card number,
// personal identity code, subsidiary code, function attribute.
inline constexpr int CardFieldCount = 6;
inline constexpr std::array<int, CardFieldCount> CardFieldDigits { 2, 4, 6, 8, 2, 2 };

enum class TCardPackStatus {
    Ok,
    EmptyField, // a field's text is empty: the write ends without a word
    NonHexField, // a character other than a hex digit or a blank (pasted)
    ShortField, // fewer digits than the field needs once its blanks are gone
};

struct TCardPacking
{
    TCardPackStatus Status = TCardPackStatus::Ok;
    int Field = -1; // the field that ended the packing, 0 to 5
    TCardData Card;
};

// Packs the fields (GBK bytes) in window order, ending at the first field
// that is empty, holds anything but the digits 0-9, A-F and blanks, or is too
// short. Blanks anywhere carry no meaning; digits after those a field needs
// are ignored.
TCardPacking PackCardFields(const std::array<QByteArray, CardFieldCount> &texts);

// The names of the card fields as their labels show them, in window order.
extern const std::array<QString, CardFieldCount> CardFieldNames;

// What the operator is told about the field that ended a packing with
// NonHexField or ShortField; empty for any other outcome, which is either a
// card or the silent end at an empty field.
QString CardFieldRefusal(const TCardPacking &packing);

// The converter: a decimal whole number (leading blanks and a sign allowed)
// as a 32-bit signed value; no value when it is no number or out of range.
std::optional<int32_t> DecimalToInt32(const QString &text);

// The value in upper-case hexadecimal with an even number of digits, at
// least two; a negative value as its 32-bit two's complement.
QString EvenHexDigits(int32_t value);
