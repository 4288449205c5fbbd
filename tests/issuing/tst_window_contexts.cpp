// Two main windows in one process, each on a reader, settings and a journal
// of its own: what one does reaches neither the other's reader nor its
// journal, nor the process's own.
#include "FakeDevices.h"
#include "WaitUntilIdle.h"

#include "issuing/Main.h"
#include "journal/Journal.h"
#include "platform/core/Dialogs.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharevar.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One window's world: its devices, reader settings, journal settings and
// program directory, and the window on them.
struct Station
{
    Station(int32_t port, int32_t handle, bool autoAdvance)
    {
        Reader.CommPort = port;
        Reader.Baud = 9600 + port;
        Fake.InitResult = handle;
        Settings.AutoAdvance = autoAdvance;
        Form = NewForm<TFrmMain>(TProgramContext { Fake, Reader, Journal });
        Form->show();
    }
    ~Station() { delete Form; }

    // The rows of its journal as number/serial/port/status.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (const TJournalRow &row : TCardJournal(JournalConnectionString(Settings, Dir)).Rows())
            out.push_back(QStringLiteral("%1/%2/%3/%4")
                    .arg(row.Card.CardNumber)
                    .arg(row.Card.Serial)
                    .arg(row.Card.Port)
                    .arg(row.Status)
                    .toStdString());
        return out;
    }

    QTemporaryDir Temporary;
    QString Dir = Temporary.path();
    FakeDevices Fake;
    TICReaderInfo_str Reader;
    TJournalConfig Settings;
    TJournalSource Journal { Settings, Dir };
    TFrmMain *Form = nullptr;
};

TEST(WindowContexts, TwoWindowsAtOnceWriteThroughTheirOwnReaderIntoTheirOwnJournal)
{
    QTemporaryDir processDir;
    AppPath = processDir.path();
    ActiveIniFile.clear();
    JournalConfig = {};
    ReaderInfo.ReaderHandle = 0;
    std::map<QWidget *, std::vector<QString>> boxes;
    SetMessageBoxHook([&boxes](const TMessageBoxCall &call) {
        boxes[call.Owner.data()].push_back(call.Text);
        return IDOK;
    });

    {
        Station a(1, 7, false), b(3, 9, true);
        PressPort(a.Form);
        PressPort(b.Form);
        EXPECT_EQ(a.Fake.Inits, (std::vector<std::pair<int32_t, int32_t>> { { 1, 9601 } }));
        EXPECT_EQ(b.Fake.Inits, (std::vector<std::pair<int32_t, int32_t>> { { 3, 9603 } }));
        EXPECT_EQ(a.Reader.ReaderHandle, 7);
        EXPECT_EQ(b.Reader.ReaderHandle, 9);
        EXPECT_EQ(ReaderInfo.ReaderHandle, 0);
        boxes.clear(); // the key file's absence at show

        // A's card held on its reader while B writes a card of its own.
        a.Fake.Serial = { 0xA1, 0xA1, 0xA1, 0xA1 };
        b.Fake.Serial = { 0xB2, 0xB2, 0xB2, 0xB2 };
        a.Form->Edit4->SetText(QStringLiteral("00 00 11"));
        b.Form->Edit4->SetText(QStringLiteral("00 00 22"));
        HeldWrite hold;
        a.Fake.DuringWrite = hold.Hook();
        a.Form->btn_write->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hold.Writing.load(); }, 5000));
        PressWrite(b.Form);
        EXPECT_TRUE(a.Form->Busy());
        EXPECT_TRUE(a.Fake.Writes.empty());
        hold.Released = true;
        WaitUntilIdle(a.Form);

        ASSERT_EQ(a.Fake.Writes.size(), 1u);
        EXPECT_EQ(a.Fake.Writes[0].Handle, 7);
        EXPECT_EQ(a.Fake.Writes[0].CardNo, 0x11);
        EXPECT_EQ(a.Fake.Cards, std::vector<int32_t> { 7 });
        ASSERT_EQ(b.Fake.Writes.size(), 1u);
        EXPECT_EQ(b.Fake.Writes[0].Handle, 9);
        EXPECT_EQ(b.Fake.Writes[0].CardNo, 0x22);
        EXPECT_EQ(b.Fake.Cards, std::vector<int32_t> { 9 });
        EXPECT_EQ(boxes[a.Form], std::vector<QString> { QStringLiteral("发管理卡成功！") });
        EXPECT_EQ(boxes[b.Form], std::vector<QString> { QStringLiteral("发管理卡成功！") });

        EXPECT_EQ(a.rows(), std::vector<std::string> { "17/A1 A1 A1 A1/1/issued" });
        EXPECT_EQ(b.rows(), std::vector<std::string> { "34/B2 B2 B2 B2/3/issued" });
        // Each window steps on by its own settings.
        EXPECT_EQ(a.Form->Edit4->Text(), QStringLiteral("00 00 11"));
        EXPECT_EQ(b.Form->Edit4->Text(), QStringLiteral("00 00 23"));

        // B's journal disabled: its next card is written without a row, A's
        // journal goes on.
        b.Settings.Enabled = false;
        PressWrite(b.Form);
        a.Fake.DuringWrite = nullptr;
        a.Fake.Serial = { 0xA3, 0xA3, 0xA3, 0xA3 };
        a.Form->Edit4->SetText(QStringLiteral("00 00 12"));
        PressWrite(a.Form);
        EXPECT_EQ(b.Fake.Writes.size(), 2u);
        EXPECT_EQ(a.Fake.Writes.size(), 2u);
        EXPECT_EQ(a.rows(), (std::vector<std::string> { "18/A3 A3 A3 A3/1/issued", "17/A1 A1 A1 A1/1/issued" }));
        b.Settings.Enabled = true;
        EXPECT_EQ(b.rows(), std::vector<std::string> { "34/B2 B2 B2 B2/3/issued" });
    }
    SetMessageBoxHook({});
    // The process's own journal was never made.
    EXPECT_FALSE(QDir(processDir.path()).exists(QLatin1String(JournalFileName)));
}

} // namespace
