#include "issuing/CardFields.h"

#include "shared/sharefun.h"

#include <algorithm>

namespace {

constexpr char16_t Backspace = 8;

// The 32-bit value of a pair before it is cut to a byte; the shift is done
// unsigned, since a digit that is no hex digit counts as -1.
uint32_t pairValue(char high, char low)
{
    return (static_cast<uint32_t>(HexCharValue(high)) << 4) | (static_cast<uint32_t>(HexCharValue(low)) & 0x0F);
}

// The card's digits as the upper-case fields hold them; a lower-case letter
// can only be the program's own text, never the operator's.
bool isCardDigitOrBlank(char c)
{
    return c == ' ' || HexCharValue(c) >= 0;
}

} // namespace

const std::array<QString, CardFieldCount> CardFieldNames { QStringLiteral("版本号"), QStringLiteral("单位编码"),
    QStringLiteral("卡号"), QStringLiteral("个人身份码"), QStringLiteral("附属代码"), QStringLiteral("功能属性") };

std::optional<TFieldEdit> OverwriteFieldKey(const QString &text, int selStart, QChar key)
{
    if (text.isEmpty())
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    int p = std::clamp(selStart, 0, length);
    QString result = text;
    if (HexDigitValue(key) >= 0) {
        if (p < length && result[p] == u' ')
            ++p;
        if (p == length)
            return TFieldEdit { result, p };
        result[p] = key;
        ++p;
        if (p < length && result[p] == u' ')
            ++p;
    } else if (key == QChar(Backspace)) {
        if (p == 0)
            return TFieldEdit { result, p };
        if (result[p - 1] == u' ')
            return TFieldEdit { result, p - 1 };
        result[p - 1] = u'0';
        --p;
    }
    return TFieldEdit { result, p };
}

bool CardFieldKeyGoesOn(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Delete:
        return false;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
        return true;
    default:
        break;
    }
    const Qt::KeyboardModifiers held = modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (!(held & (Qt::AltModifier | Qt::MetaModifier)))
        return true;
    return key == Qt::Key_F4 && held == Qt::AltModifier;
}

std::optional<TFieldEdit> ClearFieldSelection(const QString &text, int selStart, int selLength)
{
    if (text.isEmpty())
        return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int start = std::clamp(selStart, 0, length);
    const int end = std::clamp(selStart + std::max(selLength, 0), start, length);
    QString result = text;
    for (int i = start; i < end; ++i)
        if (result[i] != u' ')
            result[i] = u'0';
    return TFieldEdit { result, start };
}

std::optional<TFieldEdit> PasteIntoField(const QString &text, int selStart, int selLength, const QString &pasted)
{
    std::optional<TFieldEdit> edit = ClearFieldSelection(text, selStart, selLength);
    if (!edit)
        return edit;
    const int length = static_cast<int>(text.size());
    int &p = edit->Caret;
    auto skipBlanks = [&] {
        while (p < length && edit->Text[p] == u' ')
            ++p;
    };
    for (QChar c : pasted) {
        if (c.isSpace())
            continue;
        skipBlanks();
        if (p == length)
            break;
        edit->Text[p++] = c;
        skipBlanks();
    }
    return edit;
}

uint8_t HexPairByte(char high, char low)
{
    return static_cast<uint8_t>(pairValue(high, low) & 0xFF);
}

TCardPacking PackCardFields(const std::array<QByteArray, CardFieldCount> &texts)
{
    TCardPacking packing;
    TCardData &card = packing.Card;
    for (int field = 0; field < CardFieldCount; ++field) {
        QByteArray digits = texts[field];
        if (digits.isEmpty()) {
            packing.Status = TCardPackStatus::EmptyField;
            packing.Field = field;
            return packing;
        }
        // Only pasting puts anything else into a field; packed, it would be a
        // different card than the one on screen.
        if (!std::all_of(digits.cbegin(), digits.cend(), isCardDigitOrBlank)) {
            packing.Status = TCardPackStatus::NonHexField;
            packing.Field = field;
            return packing;
        }
        RemoveSpaces(digits);
        if (digits.size() < CardFieldDigits[field]) {
            packing.Status = TCardPackStatus::ShortField;
            packing.Field = field;
            return packing;
        }
        auto byteAt = [&digits](int pair) { return HexPairByte(digits[2 * pair], digits[2 * pair + 1]); };
        switch (field) {
        case 0:
            card.Version = byteAt(0);
            break;
        case 1:
            card.UnitCode = { byteAt(0), byteAt(1), 0 };
            break;
        case 2: {
            // Built on the whole 32-bit value of each pair, unmasked, so that a
            // field gives the number it gave on the cards issued before: only
            // hex digits keep it within 24 bits.
            uint32_t number = 0;
            for (int pair = 0; pair < 3; ++pair)
                number = (number << 8) | pairValue(digits[2 * pair], digits[2 * pair + 1]);
            card.CardNo = static_cast<int32_t>(number);
            break;
        }
        case 3:
            for (int pair = 0; pair < 4; ++pair)
                card.PersonId[pair] = byteAt(pair);
            break;
        case 4:
            card.SubCode = byteAt(0);
            break;
        case 5:
            card.FuncAttr = byteAt(0);
            break;
        }
    }
    return packing;
}

QString CardFieldRefusal(const TCardPacking &packing)
{
    if (packing.Field < 0 || packing.Field >= CardFieldCount)
        return {};
    const QString &name = CardFieldNames[static_cast<size_t>(packing.Field)];
    switch (packing.Status) {
    case TCardPackStatus::NonHexField:
        return QStringLiteral("%1只能含十六进制数字（0~9，A~F）和空格！").arg(name);
    case TCardPackStatus::ShortField:
        return QStringLiteral("%1不足%2位十六进制数字！").arg(name).arg(CardFieldDigits[packing.Field]);
    case TCardPackStatus::Ok:
    case TCardPackStatus::EmptyField:
        break;
    }
    return {};
}

std::optional<int32_t> DecimalToInt32(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > int64_t(1) << 31)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

QString EvenHexDigits(int32_t value)
{
    QString hex = QString::number(static_cast<uint32_t>(value), 16).toUpper();
    if (hex.size() % 2 != 0)
        hex.prepend(u'0');
    return hex;
}
