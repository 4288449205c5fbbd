#include "search/SearchReader.h"

#include "platform/animate/Animate.h"
#include "platform/widgets/Buttons.h"
#include "search/SearchStatus.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QFont>
#include <QStatusBar>
#include <QTimer>

#include <chrono>
#include <thread>

TFrmSearchReader *FrmSearchReader = nullptr;

namespace {

// The closing animation: one request every 150 ms, each starting a frame
// later, the last one ending on the clip's frame 30.
constexpr int ClosingFirstFrame = 15;
constexpr int ClosingLastStart = 29;
constexpr int ClosingEndFrame = 30;
constexpr auto ClosingStep = std::chrono::milliseconds(150);

// A play request, or, when the control refuses it (a clip too short for its
// frames), the whole clip in an endless loop: not what an earlier request
// left set.
void playOrLoopWholeClip(TAnimate *animate, int fromFrame, int toFrame, int count)
{
    animate->Play(fromFrame, toFrame, count);
    if (animate->Active())
        return;
    animate->SetStartFrame(1);
    animate->SetStopFrame(animate->FrameCount());
    animate->SetRepetitions(0);
    animate->SetActive(true);
}

} // namespace

TFrmSearchReader::TFrmSearchReader(QWidget *owner)
    : TForm(owner)
{
    SetBorderStyle(TBorderStyle::bsDialog);
    SetPosition(TPosition::poOwnerFormCenter);
    SetCaption(QStringLiteral("检测IC读卡设置"));
    SetClientSize(297, 125);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setPixelSize(11);
    setFont(formFont);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 297, 92);

    StatusBar1 = new QStatusBar(Panel1);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(0, 73, 297, 19);

    BitBtn1 = new TBitBtn(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->SetCaption(QStringLiteral("退出[&X]"));
    QFont buttonFont(InstalledFamily(QStringLiteral("宋体")));
    buttonFont.setPixelSize(13);
    BitBtn1->setFont(buttonFont);
    BitBtn1->SetModalResult(mrNo);
    BitBtn1->setGeometry(104, 96, 75, 25);

    Animate1 = new TAnimate(Panel1);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(0, 0, 297, 73);

    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
}

TFrmSearchReader::~TFrmSearchReader()
{
    if (FrmSearchReader == this)
        FrmSearchReader = nullptr;
}

void TFrmSearchReader::FormShow(QObject *Sender)
{
    Q_UNUSED(Sender);
    StatusBuffer = std::make_shared<TStatusBlock>();
    // A missing clip ends the handler here: no animation, worker or timer.
    Animate1->SetFileName(AppPath + QStringLiteral("/com.avi"));
    playOrLoopWholeClip(Animate1, 0, 14, 0);
    StartSearchThread();
    Timer1->start();
}

void TFrmSearchReader::Timer1Timer(QObject *Sender)
{
    Q_UNUSED(Sender);
    // The acquire load of the flag makes the port found visible with it.
    const bool found = ReaderFound.load(std::memory_order_acquire);
    const int32_t port = ReaderInfo.CommPort.load();
    StatusBar1->showMessage(SearchingText(port));
    if (!found)
        return;
    Timer1->stop();
    if (!WriteIniValue(ivkInteger, QStringLiteral("communication"), QStringLiteral("CommPort"), TVariant(port)))
        MsgError(this, QStringLiteral("写注册文件失败！"));
    StatusBar1->showMessage(FoundText(port));
    Animate1->Stop();
    for (int start = ClosingFirstFrame; start <= ClosingLastStart; ++start) {
        playOrLoopWholeClip(Animate1, start, ClosingEndFrame, 1);
        std::this_thread::sleep_for(ClosingStep);
    }
}

void TFrmSearchReader::BitBtn1Click(QObject *Sender)
{
    Q_UNUSED(Sender);
    hide();
    Animate1->Stop();
    StatusBar1->showMessage(QStringLiteral("正在关闭通讯口检测..."));
    // A tick that is due runs here, in full.
    Application->ProcessMessages();
    Timer1->stop();
    StopSearch.store(true);
    StatusBuffer.reset();
}

void TFrmSearchReader::FormClose(QObject *Sender, TCloseAction &Action)
{
    Q_UNUSED(Sender);
    Action = StopSearch.load() ? TCloseAction::caFree : TCloseAction::caNone;
}
