// The card fields: packing any six texts ends cleanly, and overwrite editing,
// cutting and pasting keep the text's length, its blanks and the caret inside it.
#include "issuing/CardFields.h"

#include <QList>

#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes pick the caret and the typed character; the rest
    // are the six fields, split at the byte 0x0A.
    const int caret = data[0] % 32;
    const QChar key = QChar(ushort(data[1]));
    const QByteArray rest(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));
    std::array<QByteArray, CardFieldCount> fields;
    const QList<QByteArray> parts = rest.split('\n');
    for (int i = 0; i < CardFieldCount && i < parts.size(); ++i)
        fields[i] = parts[i];

    const TCardPacking packing = PackCardFields(fields);
    if (packing.Status != TCardPackStatus::Ok && (packing.Field < 0 || packing.Field >= CardFieldCount))
        std::abort();
    if (packing.Status == TCardPackStatus::Ok && (packing.Card.CardNo < 0 || packing.Card.CardNo > 0xFFFFFF)) {
        // only a character that is no hex digit can push it out of 24 bits
        bool allHex = true;
        for (char c : fields[2])
            allHex &= c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (allHex)
            std::abort();
    }

    const QString text = QString::fromLatin1(fields[0]);
    if (const auto edit = OverwriteFieldKey(text, std::min<int>(caret, text.size()), key)) {
        if (edit->Text.size() != text.size() || edit->Caret < 0 || edit->Caret > text.size())
            std::abort();
    } else if (!text.isEmpty()) {
        std::abort();
    }

    // The second field is the pasted text, over a selection as long as the key's code says.
    const int selection = key.unicode() % 16;
    auto keepsLayout = [&](const std::optional<TFieldEdit> &edit) {
        if (!edit)
            return text.isEmpty();
        if (edit->Text.size() != text.size() || edit->Caret < 0 || edit->Caret > text.size())
            return false;
        for (qsizetype i = 0; i < text.size(); ++i)
            if ((text[i] == u' ') != (edit->Text[i] == u' '))
                return false;
        return true;
    };
    const int start = std::min<int>(caret, text.size());
    if (!keepsLayout(ClearFieldSelection(text, start, selection))
        || !keepsLayout(PasteIntoField(text, start, selection, QString::fromLatin1(fields[1]))))
        std::abort();
    return 0;
}
