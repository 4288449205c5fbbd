// The main window against a misbehaving reader line: each fault of the
// emulator, when the port is opened and when a card is written, ends in the
// window's message within a bounded time, and the port works again once it
// is closed and opened with the line sound.
#include "ProgramFixture.h"

#include "platform/widgets/Buttons.h"
#include "platform/widgets/StdCtrls.h"
#include "shared/sharevar.h"

#include <cstdio>

namespace {

using namespace e2e;

// The longest a press may keep the window busy. The reader library bounds
// each exchange to a fraction of a second; this is a hang check, far above
// that, not a speed goal.
constexpr qint64 HangBoundMs = 3000;

enum class Stage { Open, Write };

struct FaultCase
{
    const char *Name;
    const char *Command;
    Stage When;
    const char *Message; // the one box the press shows; none: the port opens
    bool Lifted = false; // the fault took the card off the reader
    bool LineGone = false; // the line behind the open port was closed
};

void PrintTo(const FaultCase &c, std::ostream *out)
{
    *out << c.Name;
}

const char *const OpenFailed = "打开通讯口失败！";
const char *const NoCard = "没找到IC卡！！";
const char *const Written = "发管理卡成功！";
// The write stopped after its first block was sent: UnknownWriteText.
const char *const MayHold = "may hold";

QString captionOf(const char *message)
{
    return QString::fromUtf8(message) == QString::fromUtf8(Written) ? QStringLiteral("提示") : QStringLiteral("错误");
}

QString textOf(const char *message)
{
    return message == MayHold ? UnknownWriteText(0xFFFFFF) : QString::fromUtf8(message);
}

class MainFaultTest : public ProgramFixture, public ::testing::WithParamInterface<FaultCase>
{
protected:
    // The card holds the record of the window's initial fields.
    void expectWritten()
    {
        EXPECT_EQ(block(4 * CustomerPin.Sector),
            ExpectedRecord({ 0x00, 0x00 }, 0xFFFFFF, 0x01, 0xFF, 0xAA, { 0xFF, 0xFF, 0xFF, 0xFF }, card().GetUid()));
    }
};

TEST_P(MainFaultTest, ShowsItsMessageInBoundedTimeAndThePortWorksAfterReopening)
{
    const FaultCase &c = GetParam();
    TFrmMain *f = c.When == Stage::Write ? showOpen() : show();
    ASSERT_TRUE(takeBoxes().empty());
    const auto before = card().Memory();

    m_reader->Expect(c.Command);
    const qint64 busy = press(c.When == Stage::Open ? static_cast<QAbstractButton *>(f->Button1) : f->btn_write);
    std::printf("[ figure ] %-22s %-20s %5lld ms\n", c.Name, c.Command, static_cast<long long>(busy));
    RecordProperty("busy_ms", std::to_string(busy));
    EXPECT_LT(busy, HangBoundMs);
    const bool opens = c.When == Stage::Open && !c.Message;
    if (opens)
        EXPECT_TRUE(takeBoxes().empty());
    else
        expectOneBox(textOf(c.Message), captionOf(c.Message));

    if (opens) {
        EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    } else if (c.When == Stage::Open) {
        // A failed open stays closed.
        EXPECT_EQ(f->Button1->Caption(), QStringLiteral("打开通讯口"));
        EXPECT_FALSE(f->btn_write->isEnabled());
        EXPECT_TRUE(f->BitBtn4->isEnabled());
        EXPECT_EQ(ReaderInfo.ReaderHandle.load(), 0);
    } else {
        // A write leaves the port and the buttons as they were.
        EXPECT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
        EXPECT_TRUE(f->btn_write->isEnabled());
    }
    if (c.When == Stage::Write && !c.Lifted && QString::fromUtf8(c.Message) != QString::fromUtf8(Written)) {
        EXPECT_EQ(card().Memory(), before) << "a failed write reached the card";
    }

    // The line is sound again (and the card laid again if the fault took it
    // away).
    m_reader->Expect("fault none");
    if (c.Lifted)
        m_reader->PlaceCard(m_dump);
    if (c.When == Stage::Write) {
        // The operator presses "写卡" again on the open port: the reader
        // library is past the fault, unless the line itself is gone.
        press(f->btn_write);
        expectOneBox(QString::fromUtf8(c.LineGone ? NoCard : Written), captionOf(c.LineGone ? NoCard : Written));
    }
    // Closing the port and opening it again always brings it back.
    if (f->Button1->Caption() == QStringLiteral("关闭通讯口"))
        press(f->Button1);
    EXPECT_LT(press(f->Button1), HangBoundMs);
    EXPECT_TRUE(takeBoxes().empty());
    ASSERT_EQ(f->Button1->Caption(), QStringLiteral("关闭通讯口"));
    press(f->btn_write);
    expectOneBox(QString::fromUtf8(Written), QStringLiteral("提示"));
    expectWritten();
}

INSTANTIATE_TEST_SUITE_P(Faults, MainFaultTest,
    ::testing::Values(
        // Opening the port: the reader's wake-up fails, the port stays closed.
        FaultCase { "open_silent", "fault silent", Stage::Open, OpenFailed },
        FaultCase { "open_garbled", "fault garble", Stage::Open, OpenFailed },
        FaultCase { "open_nack", "fault nack", Stage::Open, OpenFailed },
        FaultCase { "open_cut_frame", "fault cut", Stage::Open, OpenFailed },
        FaultCase { "open_line_closed", "fault close", Stage::Open, OpenFailed },
        FaultCase { "open_slow", "fault slow 400", Stage::Open, OpenFailed },
        FaultCase { "open_slow_in_time", "fault slow 30", Stage::Open, nullptr },
        // Writing: the card select fails before anything is written.
        FaultCase { "write_silent", "fault silent", Stage::Write, NoCard },
        FaultCase { "write_garbled", "fault garble", Stage::Write, NoCard },
        FaultCase { "write_garbled_once", "fault garble 1", Stage::Write, Written },
        FaultCase { "write_nack", "fault nack", Stage::Write, NoCard },
        FaultCase { "write_cut_frame", "fault cut", Stage::Write, NoCard },
        FaultCase { "write_line_closed", "fault close", Stage::Write, NoCard, false, true },
        FaultCase { "write_slow", "fault slow 400", Stage::Write, NoCard },
        FaultCase { "write_slow_in_time", "fault slow 60", Stage::Write, Written },
        // The card lifted during the record write or the trailer write,
        // before or after the card took the block: from the reader's side
        // the same, the card may hold the number.
        FaultCase { "lift_record_before", "fault lift 0 before", Stage::Write, MayHold, true },
        FaultCase { "lift_record_after", "fault lift 0 after", Stage::Write, MayHold, true },
        FaultCase { "lift_trailer_before", "fault lift 1 before", Stage::Write, MayHold, true },
        FaultCase { "lift_trailer_after", "fault lift 1 after", Stage::Write, MayHold, true }),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.Name); });

} // namespace
