// The database password in the header of an Access file.
#include "AdoFixtures.h"
#include "platform/ado/JetDatabasePassword.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The first 0x98 bytes of a Jet 4 file whose password is "Pässwörd密",
// created on day 45000 (made with an independent encoder and read back by
// another Access reader before it was written down here).
const QByteArray jet4Header = QByteArray::fromHex(
    "000100005374616E64617264204A65742044420001000000B56F03626108C255EBA96772433F009C7A9F90FF809A31C579BAED30BCDFC"
    "C9D63D9E4C37B42FB8ABC4E1E540837E6EBEFFA79F1DEE6A919EE605A607B363DDDDFB1BF5B13430700B133FCCE795B5A1A7C2A05F1"
    "7C99011B98FD124F4A9474C785665F95F8D089248567C61F2744D2EECF65EDFF07C746A178160CEDE92D62D4");

// The same without a password, created on day 36526: the field is the
// obfuscation of zeros, the date's mask included.
const QByteArray jet4HeaderWithoutPassword = QByteArray::fromHex(
    "000100005374616E64617264204A65742044420001000000B56F03626108C255EBA96772433F009C7A9F90FF809A31C579BAED30BCDFC"
    "C9D63D9E4C37B42FB8ABC4E2875EC37F3CA9CFA68D028E6BD388A60FA1A7B365BFCDFB1D97A13436121B1339AEF795B3C3B7C2A05F1"
    "7C99011B98FD124F4A94BCEB81665F95F8D089248567C61F2744D2EECF65EDFF07C746A178160CEDE92D62D4");

TEST(JetDatabasePassword, Jet4WithoutPasswordOpensWithAny)
{
    ASSERT_EQ(jet4HeaderWithoutPassword.size(), 0x98);
    for (const QString &password : { QString(), QStringLiteral("Pässwörd密") })
        EXPECT_EQ(CheckJetDatabasePassword(jet4HeaderWithoutPassword, password), TJetPasswordCheck::NoPassword);
}

TEST(JetDatabasePassword, Jet4PasswordComparesExactly)
{
    ASSERT_EQ(jet4Header.size(), 0x98);
    EXPECT_EQ(CheckJetDatabasePassword(jet4Header, QStringLiteral("Pässwörd密")), TJetPasswordCheck::Matches);
    for (const QString &wrong :
        { QString(), QStringLiteral("pässwörd密"), QStringLiteral("Pässwörd"), QStringLiteral("Pässwörd密 ") })
        EXPECT_EQ(CheckJetDatabasePassword(jet4Header, wrong), TJetPasswordCheck::Wrong) << wrong.toStdString();
}

TEST(JetDatabasePassword, UnknownHeadersSayNothing)
{
    QByteArray ace = jet4Header;
    ace[0x14] = 0x02; // Access 2007 and later keep the password elsewhere
    QByteArray notJet = jet4Header;
    notJet[5] = 'x';
    for (const QByteArray &header : { ace, notJet, jet4Header.left(0x97), QByteArray() })
        EXPECT_EQ(CheckJetDatabasePassword(header, QStringLiteral("Pässwörd密")), TJetPasswordCheck::Unknown);
    EXPECT_EQ(
        CheckJetDatabasePasswordFile(QStringLiteral("/nonexistent/x.mdb"), QString()), TJetPasswordCheck::Unknown);
}

// A real Jet 3 file without a password; the same with "abc" set: its stored
// field is the obfuscation itself, so XOR with the text sets the password.
TEST(JetDatabasePassword, Jet3FileWithAndWithoutPassword)
{
    if (QString(QStringLiteral(VARNEL_TEST_MDB)).isEmpty())
        GTEST_SKIP() << "no example Access file: install fp-units-db-3.2.2 and configure again";
    QFile file(QStringLiteral(VARNEL_TEST_MDB));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray page = file.read(4096);
    ASSERT_EQ(uint8_t(page[0x14]), 0) << "the example file is a Jet 3 file";
    EXPECT_EQ(CheckJetDatabasePassword(page, QString()), TJetPasswordCheck::NoPassword);
    EXPECT_EQ(CheckJetDatabasePassword(page, QStringLiteral("anything")), TJetPasswordCheck::NoPassword);

    QByteArray protectedPage = page;
    for (int i = 0; i < 3; ++i)
        protectedPage[0x42 + i] = char(protectedPage[0x42 + i] ^ "abc"[i]);
    EXPECT_EQ(CheckJetDatabasePassword(protectedPage, QStringLiteral("abc")), TJetPasswordCheck::Matches);
    for (const QString &wrong : { QString(), QStringLiteral("ABC"), QStringLiteral("abcd"), QStringLiteral("ab") })
        EXPECT_EQ(CheckJetDatabasePassword(protectedPage, wrong), TJetPasswordCheck::Wrong) << wrong.toStdString();
}

} // namespace
