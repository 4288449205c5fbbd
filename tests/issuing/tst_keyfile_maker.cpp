// Key files made by the key-file maker, loaded by the main window with the
// card library's DES.
#include "FakeDevices.h"

#include "devices/rfic/Des.h"
#include "issuing/Main.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/Spin.h"
#include "shared/sharevar.h"
#include "tools/keyfile/KeyFileFormat.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The recording stand-in with the card library's own DES, which the key-file
// maker's files are enciphered with.
class RealDesDevices : public FakeDevices
{
public:
    int32_t Des_Decrypt(unsigned char *out, unsigned char *in, unsigned char *key) override
    {
        rfic::DesBlock k {}, i {}, o {};
        std::copy(key, key + 8, k.begin());
        std::copy(in, in + 8, i.begin());
        rfic::DesDecryptBlock(k, i, o);
        std::copy(o.begin(), o.end(), out);
        return 0;
    }
};

TEST(KeyFileMakerTest, WindowHandsOnWhatTheMakerWrote)
{
    RealDesDevices devices;
    QTemporaryDir dir;
    AppPath = dir.path();
    ActiveIniFile.clear();
    DesKey = { 0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x28, 0xBD, 0x66 };
    const QString fileName = dir.filePath(QStringLiteral("key.dtu"));
    rfic::SectorPin other { 9, 0x11, 0x22, { 9, 9, 9, 9, 9, 9 } };
    keyfile::WriteKeyFile(fileName, other, DesKey);
    const rfic::SectorPin pin { 5, 0x3C, 0xA7, { 1, 2, 3, 4, 0xE, 0xF } };
    keyfile::WriteKeyFile(fileName, pin, DesKey); // SECNUM now 5; S09 stays

    std::vector<QString> boxes;
    SetMessageBoxHook([&](const TMessageBoxCall &call) {
        boxes.push_back(call.Text);
        return IDOK;
    });
    TFrmMain *form = NewForm<TFrmMain>(ProcessContext(devices));
    form->show();
    SetMessageBoxHook({});

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(form->SpinEdit1->Value(), 5);
    ASSERT_EQ(devices.Pins.size(), 1u);
    EXPECT_EQ(devices.Pins[0].Sector, 5);
    EXPECT_EQ(devices.Pins[0].Byte1, 0x3C);
    EXPECT_EQ(devices.Pins[0].Byte2, 0xA7);
    EXPECT_EQ(devices.Pins[0].Key, pin.Digits);
    delete form;
    ActiveIniFile.clear();
}

} // namespace
