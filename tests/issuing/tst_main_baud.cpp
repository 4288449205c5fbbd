// The window at each serial rate of the settings file: the reader library
// moves the emulated PN532 from its power-up rate to the one in
// KelvoConfig.ini, and two cards are written through the window.
#include "ProgramFixture.h"

#include "platform/widgets/Buttons.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QFile>

namespace {

using namespace e2e;

class MainAtRate : public ProgramFixture, public ::testing::WithParamInterface<int32_t>
{
};

TEST_P(MainAtRate, OpensThePortAndWritesCards)
{
    const int32_t baud = GetParam();
    QFile settings(filePath("KelvoConfig.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[communication]\r\nReaderType=1\r\nCommPort=2\r\nbaund=" + QByteArray::number(baud)
        + "\r\nCardtype=M1\r\n[SysConfig]\r\nBEEPOK=20\r\nBEEPERR=40\r\n");
    settings.close();
    InitSystem();
    ASSERT_EQ(ReaderInfo.Baud, baud);

    TFrmMain *f = showOpen();
    takeBoxes(); // of the key file loading: none expected, and none checked here
    EXPECT_EQ(m_reader->Send("baud?"), "baud " + std::to_string(baud));
    struct Card
    {
        const char *Dump, *Number;
    };
    for (const Card &card : { Card { "first", "00 00 01" }, Card { "second", "00 00 02" } }) {
        placeBlankCard(card.Dump);
        f->Edit4->SetText(QString::fromLatin1(card.Number)); // a new card number each card
        press(f->btn_write);
        expectOneBox(QStringLiteral("发管理卡成功！"), QStringLiteral("提示"));
        EXPECT_EQ(block(4 * CustomerPin.Sector)[0], 0x01) << card.Dump << ": a management record";
    }
}

INSTANTIATE_TEST_SUITE_P(SerialRates, MainAtRate, ::testing::Values(9600, 57600, 115200, 230400, 460800, 921600));

} // namespace
