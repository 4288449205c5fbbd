/*
 * Converts a sector's pin to and from its encrypted entry in an INI key file. Writing packs the
 * pin into one plain block, encrypts it and stores the hex text; reading fetches the sector number
 * first, because it selects the entry, and then undoes those steps. The DES key is an argument
 * throughout, and ReadDesKeyFile can supply it from a file.
 */
#include "tools/keyfile/KeyFileFormat.h"

#include "issuing/KeyFile.h"
#include "platform/core/FileAccess.h"
#include "platform/core/IniFiles.h"
#include "platform/core/SysUtils.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QFileInfo>

namespace keyfile {
namespace {

const QString InfoSection = QStringLiteral("CUSTOMERINF");
const QString SectorKey = QStringLiteral("SECNUM");
const QString KeySection = QStringLiteral("CUSTOMERKEY");

const char upperHexDigits[] = "0123456789ABCDEF";

} // namespace

rfic::DesBlock PlainKeyBlock(const rfic::SectorPin &pin)
{
    // Zeroing the whole block here is what leaves byte 7 at zero, since the lines below fill only
    // bytes 0 to 6.
    rfic::DesBlock plain {};
    const std::array<uint8_t, 3> digits = rfic::PackedDigits(pin);
    std::copy(digits.begin(), digits.end(), plain.begin());
    // Each half of the byte indexes the digit table: 0x3F gives '3' in byte 3 and 'F' in byte 4.
    plain[3] = static_cast<uint8_t>(upperHexDigits[pin.Byte1 >> 4]);
    plain[4] = static_cast<uint8_t>(upperHexDigits[pin.Byte1 & 0x0F]);
    plain[5] = static_cast<uint8_t>(upperHexDigits[pin.Byte2 >> 4]);
    plain[6] = static_cast<uint8_t>(upperHexDigits[pin.Byte2 & 0x0F]);
    return plain;
}

QString EncryptedKeyText(const rfic::SectorPin &pin, const rfic::DesBlock &desKey)
{
    rfic::DesBlock cipher {};
    if (!rfic::DesEncryptBlock(desKey, PlainKeyBlock(pin), cipher))
        throw Exception(QStringLiteral("DES encryption failed"));
    return HexByteText(cipher.data(), static_cast<int>(cipher.size()), QString());
}

bool WriteKeyFile(const QString &fileName, const rfic::SectorPin &pin, const rfic::DesBlock &desKey, bool replace)
{
    // Encrypting comes before any write, so a DES failure throws with the file unchanged.
    const QString keyText = EncryptedKeyText(pin, desKey);
    TIniFile ini(fileName);
    // The entry first: SECNUM never names a sector whose entry was refused.
    if (replace)
        ini.WriteString(KeySection, KeyEntryName(pin.Sector), keyText);
    else if (!ini.WriteNewString(KeySection, KeyEntryName(pin.Sector), keyText))
        return false;
    // The last write decides what is read back: after sector 3 and then sector 7, both entries
    // remain but ReadKeyFile returns the pin of sector 7.
    ini.WriteString(InfoSection, SectorKey, QString::number(pin.Sector));
    return true;
}

std::optional<rfic::SectorPin> ReadKeyFile(const QString &fileName, const rfic::DesBlock &desKey, QString &error)
{
    const auto denial = fileaccess::AccessDenial(fileName, fileaccess::TAccess::Read);
    if (denial) {
        error = fileaccess::AccessDenialTextEn(*denial, fileaccess::TAccess::Read);
        return std::nullopt;
    }
    // isFile is false for a folder as well as for a missing path.
    if (!QFileInfo(fileName).isFile()) {
        error = QStringLiteral("no key file at %1").arg(fileName);
        return std::nullopt;
    }
    const TIniFile ini(fileName);
    std::optional<int32_t> sector;
    QByteArray hex;
    // INI errors become the error text here, so the caller handles them like the other refusals.
    try {
        sector = TryStrToInt(ini.ReadString(InfoSection, SectorKey, QString()));
        if (!sector) {
            error = QStringLiteral("[CUSTOMERINF] SECNUM is missing or not a number");
            return std::nullopt;
        }
        hex = ini.ReadString(KeySection, KeyEntryName(*sector), QString()).toLatin1();
    } catch (const EIniFileException &e) {
        error = e.Message;
        return std::nullopt;
    }
    // Sets only a lower bound, so longer entries pass. It must run before the decoding below,
    // which dereferences its result directly.
    if (hex.size() < 16) {
        error = QStringLiteral("[CUSTOMERKEY] %1 holds fewer than 16 hex digits").arg(KeyEntryName(*sector));
        return std::nullopt;
    }
    // Decoded by the program's own routines, so the tool reads what it reads.
    const std::array<uint8_t, 8> cipher = *KeyBlockFromHex(hex);
    rfic::DesBlock plain {};
    if (!rfic::DesDecryptBlock(desKey, cipher, plain)) {
        error = QStringLiteral("DES decryption failed");
        return std::nullopt;
    }
    // The sector comes from SECNUM, as the plain block carries only the key.
    return PinFromPlainBlock(*sector, plain);
}

std::optional<rfic::DesBlock> ReadDesKeyFile(const QString &fileName)
{
    if (!LoadDesKey(fileName))
        return std::nullopt;
    // Returns a copy, so a later load into the shared DesKey does not change a key already handed
    // out.
    return rfic::DesBlock(DesKey);
}

QString DesKeyFileError(const QString &fileName)
{
    // Tests the file afresh, because ReadDesKeyFile gives no reason. Call it only after a refusal:
    // for a readable file it returns the "holds no DES key" text whatever the content.
    if (const auto denial = fileaccess::AccessDenial(fileName, fileaccess::TAccess::Read))
        return fileaccess::AccessDenialTextEn(*denial, fileaccess::TAccess::Read);
    return QStringLiteral("%1 holds no DES key of 16 hex digits").arg(fileName);
}

} // namespace keyfile
