#include "frame/TEMPLETFORM.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QWindow>

#include <mutex>
#include <utility>

// Outside any namespace: the resource initialiser is a global function.
static void initFrameResources()
{
    // The pictures are compiled into this static library; its resource
    // initialiser would be dropped by the linker unless called.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(frame); });
}

namespace {

QPixmap framePicture(const char *name)
{
    return QPixmap(QStringLiteral(":/frame/") + QLatin1String(name));
}

TFrameImage *newImage(QWidget *parent, const char *picture, TFrameAlign align, QRect bounds, bool stretch)
{
    auto *image = new TFrameImage(parent);
    image->setGeometry(bounds);
    image->SetPicture(framePicture(picture));
    image->SetStretch(stretch);
    image->SetAlign(align);
    return image;
}

TFramePanel *newPanel(QWidget *parent, TFrameAlign align, QRect bounds)
{
    auto *panel = new TFramePanel(parent);
    panel->setGeometry(bounds);
    panel->SetAlign(align);
    return panel;
}

enum : uint16_t { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// The window state as the frame sees it: minimised wins over maximised.
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

TWindowState windowStateOf(const QWidget *w)
{
    const Qt::WindowStates s = w->windowState();
    if (s & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

} // namespace

TMyForm::TMyForm(QWidget *owner)
    : TForm(owner)
{
    initFrameResources();
    using A = TFrameAlign;

    SetBorderStyle(TBorderStyle::bsNone);
    SetCaption(QStringLiteral("模板窗体"));
    SetClientSize(401, 302);
    SetPosition(TPosition::poScreenCenter);
    QFont formFont(InstalledFamily(QStringLiteral("宋体")));
    formFont.setPixelSize(13);
    setFont(formFont);

    palUp = newPanel(this, A::alTop, QRect(0, 0, 401, 50));
    palLeftUp = newPanel(palUp, A::alLeft, QRect(0, 0, 80, 50));
    imgGrayLeftUp = newImage(palLeftUp, "GrayLeftUp.bmp", A::alNone, QRect(40, 0, 40, 50), true);
    imgGrayLeftUp->hide();
    imgLeftUp = newImage(palLeftUp, "LeftUp.bmp", A::alLeft, QRect(0, 0, 40, 50), false);
    imgSysIcon = newImage(palLeftUp, "SysIcon.bmp", A::alNone, QRect(12, 6, 20, 20), false);
    imgSysIcon->SetAutoSize(true);
    imgLeftUp1 = newImage(palLeftUp, "LeftUp1.bmp", A::alClient, QRect(40, 0, 40, 50), false);

    palRightUp = newPanel(palUp, A::alRight, QRect(306, 0, 95, 50));
    imgGrayRightUp = newImage(palRightUp, "GrayRightUp.bmp", A::alNone, QRect(0, 0, 35, 50), true);
    imgGrayRightUp->hide();
    imgRestoreButton = newImage(palRightUp, "RestoreButton.bmp", A::alNone, QRect(57, 5, 18, 18), false);
    imgMaxButton = newImage(palRightUp, "MaxButton.bmp", A::alNone, QRect(57, 5, 18, 18), false);
    imgRightUp = newImage(palRightUp, "RightUp.bmp", A::alRight, QRect(35, 0, 60, 50), false);
    imgCloseButton = newImage(palRightUp, "CloseButton.bmp", A::alNone, QRect(74, 4, 18, 18), false);
    imgMinButton = newImage(palRightUp, "MinButton.bmp", A::alNone, QRect(37, 4, 18, 18), false);
    imgSizeButton = newImage(palRightUp, "MaxButton.bmp", A::alNone, QRect(56, 4, 18, 18), false);
    imgRightUp1 = newImage(palRightUp, "RightUp1.bmp", A::alRight, QRect(0, 0, 35, 50), false);
    for (TFrameImage *button : { imgRestoreButton, imgMaxButton, imgCloseButton, imgMinButton, imgSizeButton })
        button->SetAutoSize(true);

    palUpMid = newPanel(palUp, A::alClient, QRect(80, 0, 226, 50));
    imgGrayCaption = newImage(palUpMid, "GrayCaption.bmp", A::alNone, QRect(0, 1, 7, 50), true);
    imgGrayCaption->SetAutoSize(true);
    imgGrayCaption->hide();
    imgCaption = newImage(palUpMid, "Caption.bmp", A::alClient, QRect(0, 0, 226, 50), true);
    imgCaption->setCursor(Qt::PointingHandCursor);
    imgCaption->setToolTip(QStringLiteral("按住我，可以移动窗体！"));
    imgCaption->hide();
    lbCaption = new TFrameLabel(palUpMid);
    QFont captionFont(InstalledFamily(QStringLiteral("宋体")));
    captionFont.setPixelSize(12);
    lbCaption->setFont(captionFont);
    QPalette captionPalette = lbCaption->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::white);
    lbCaption->setPalette(captionPalette);
    lbCaption->move(0, 8);
    lbCaption->SetCaption(QStringLiteral("窗体标题"));

    palLeft = newPanel(this, A::alLeft, QRect(0, 50, 10, 242));
    imgLeft = newImage(palLeft, "Left.bmp", A::alLeft, QRect(0, 0, 10, 242), true);
    palRight = newPanel(this, A::alRight, QRect(389, 50, 12, 242));
    imgRight = newImage(palRight, "Right.bmp", A::alRight, QRect(-3, 0, 15, 242), true);
    palDown = newPanel(this, A::alBottom, QRect(0, 292, 401, 10));
    imgLeftDown = newImage(palDown, "LeftDown.bmp", A::alLeft, QRect(0, 0, 10, 10), false);
    imgRightDown = newImage(palDown, "RightDown.bmp", A::alRight, QRect(391, 0, 10, 10), false);
    imgDownMin = newImage(palDown, "DownMin.bmp", A::alClient, QRect(10, 0, 381, 10), true);
    for (TFrameImage *corner : { imgLeftDown, imgRightDown })
        corner->SetAutoSize(true);
    palClient = newPanel(this, A::alClient, QRect(10, 50, 379, 242));
    palClient->SetColor(QColor(0xCF, 0xCF, 0xCF));

    popSystemMenu = new QMenu(this);
    auto addItem = [this](const QString &caption, const char *picture) {
        auto *item = new QAction(caption, popSystemMenu);
        if (picture)
            item->setIcon(QIcon(framePicture(picture)));
        popSystemMenu->addAction(item);
        return item;
    };
    N_Restore = addItem(QStringLiteral("恢复&R)"), "MenuRestore.png");
    N_Move = addItem(QStringLiteral("移动(&M)"), nullptr);
    N_Size = addItem(QStringLiteral("大小(&S)"), nullptr);
    N_Min = addItem(QStringLiteral("最小化(&N)"), "MenuMin.png");
    N_Min->setEnabled(false);
    N_Max = addItem(QStringLiteral("最大化(&X)"), "MenuMax.png");
    // A caption of "-" makes a separator line; it has no text of its own.
    N_Speater = addItem(QString(), nullptr);
    N_Speater->setSeparator(true);
    N_Close = addItem(QStringLiteral("关闭(&C)"), "MenuClose.png");
    N_Close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    N_Close->setShortcutVisibleInContextMenu(true);

    // The parts go by their names, for a derived window and for tests alike.
    const std::pair<QObject *, const char *> parts[] = {
        { palUp, "palUp" },
        { palLeftUp, "palLeftUp" },
        { imgGrayLeftUp, "imgGrayLeftUp" },
        { imgLeftUp, "imgLeftUp" },
        { imgSysIcon, "imgSysIcon" },
        { imgLeftUp1, "imgLeftUp1" },
        { palRightUp, "palRightUp" },
        { imgGrayRightUp, "imgGrayRightUp" },
        { imgRestoreButton, "imgRestoreButton" },
        { imgMaxButton, "imgMaxButton" },
        { imgRightUp, "imgRightUp" },
        { imgCloseButton, "imgCloseButton" },
        { imgMinButton, "imgMinButton" },
        { imgSizeButton, "imgSizeButton" },
        { imgRightUp1, "imgRightUp1" },
        { palUpMid, "palUpMid" },
        { imgGrayCaption, "imgGrayCaption" },
        { imgCaption, "imgCaption" },
        { lbCaption, "lbCaption" },
        { palLeft, "palLeft" },
        { imgLeft, "imgLeft" },
        { palRight, "palRight" },
        { imgRight, "imgRight" },
        { palDown, "palDown" },
        { imgLeftDown, "imgLeftDown" },
        { imgRightDown, "imgRightDown" },
        { imgDownMin, "imgDownMin" },
        { palClient, "palClient" },
        { popSystemMenu, "popSystemMenu" },
        { N_Restore, "N_Restore" },
        { N_Move, "N_Move" },
        { N_Size, "N_Size" },
        { N_Min, "N_Min" },
        { N_Max, "N_Max" },
        { N_Speater, "N_Speater" },
        { N_Close, "N_Close" },
    };
    for (const auto &[part, name] : parts)
        part->setObjectName(QLatin1String(name));

    connect(imgCloseButton, &TFrameImage::Click, this, &TMyForm::imgCloseButtonClick);
    connect(imgMinButton, &TFrameImage::Click, this, &TMyForm::imgMinButtonClick);
    connect(imgSizeButton, &TFrameImage::Click, this, &TMyForm::imgSizeButtonClick);
    connect(imgSysIcon, &TFrameImage::Click, this, &TMyForm::imgSysIconClick);
    connect(imgCaption, &TFrameImage::MouseMove, this, &TMyForm::imgCaptionMouseMove);
    // A press begins a new drag, also where the window system kept the
    // release of the last one to itself.
    connect(imgCaption, &TFrameImage::MouseDown, this, &TMyForm::endMove);
    connect(imgCaption, &TFrameImage::MouseUp, this, &TMyForm::endMove);
    connect(lbCaption, &TFrameLabel::DblClick, this, &TMyForm::lbCaptionDblClick);
    palUpMid->OnCanResize = [this](QObject *Sender, int &NewWidth, int &NewHeight, bool &Resize) {
        palUpMidCanResize(Sender, NewWidth, NewHeight, Resize);
    };
    connect(N_Min, &QAction::triggered, this, &TMyForm::N_MinClick);
    connect(N_Max, &QAction::triggered, this, &TMyForm::N_MaxClick);
    connect(N_Close, &QAction::triggered, this, &TMyForm::N_CloseClick);

    AlignFrameParts(this);
}

void TMyForm::SetSizeable(bool value)
{
    if (FSizeable != value)
        FSizeable = value;
}

void TMyForm::UpdateTitleButtons()
{
    if (FSizeable)
        return;
    imgCloseButton->setVisible(true);
    imgMaxButton->setVisible(false);
    imgMinButton->setVisible(false);
    imgRestoreButton->setVisible(false);
    imgSizeButton->setVisible(false);
}

void TMyForm::DoCreate()
{
    FormCreate();
}

void TMyForm::DoShow()
{
    FormShow();
}

void TMyForm::FormCreate()
{
    const TBorderStyle style = BorderStyle();
    SetSizeable(style == TBorderStyle::bsSizeable || style == TBorderStyle::bsSizeToolWin);
    SetBorderStyle(TBorderStyle::bsNone);
    // Borderless, a sizeable window still has to be maximised and restored.
    SetSizeFixed(!FSizeable);
    UpdateTitleButtons();
}

void TMyForm::FormShow()
{
    lbCaption->SetCaption(Caption());
    switch (windowStateOf(this)) {
    case TWindowState::wsNormal:
        imgSizeButton->SetPicture(imgMaxButton->Picture());
        break;
    case TWindowState::wsMaximized:
        imgSizeButton->SetPicture(imgRestoreButton->Picture());
        break;
    case TWindowState::wsMinimized:
        break;
    }
}

void TMyForm::closeAction()
{
    Close();
}

void TMyForm::minimizeAction()
{
    if (Application && Application->MainForm() == this)
        Application->Minimize();
    else
        showMinimized();
}

void TMyForm::sizeToggle()
{
    if (!FSizeable)
        return;
    if (windowStateOf(this) == TWindowState::wsNormal) {
        setWindowState(Qt::WindowMaximized);
        imgSizeButton->SetPicture(imgRestoreButton->Picture());
    } else {
        setWindowState(Qt::WindowNoState);
        imgSizeButton->SetPicture(imgMaxButton->Picture());
    }
}

void TMyForm::imgCloseButtonClick()
{
    closeAction();
}

void TMyForm::N_CloseClick()
{
    closeAction();
}

void TMyForm::imgMinButtonClick()
{
    minimizeAction();
}

void TMyForm::N_MinClick()
{
    minimizeAction();
}

void TMyForm::imgSizeButtonClick()
{
    sizeToggle();
}

void TMyForm::N_MaxClick()
{
    sizeToggle();
}

void TMyForm::lbCaptionDblClick()
{
    sizeToggle();
}

void TMyForm::imgSysIconClick()
{
    popSystemMenu->popup(pos() + QPoint(imgSysIcon->x(), imgSysIcon->y() + imgSysIcon->height()));
}

void TMyForm::imgCaptionMouseMove(Qt::MouseButtons Shift, const QPoint &pos, const QPoint &globalPos)
{
    Q_UNUSED(pos);
    if (!(Shift & Qt::LeftButton))
        return;
    // The screen point, not the picture's: the picture moves with the window.
    const QPoint cursor = globalPos;
    if (m_moving) {
        move(m_moveWindowStart + cursor - m_moveCursorStart);
        return;
    }
    // The window system moves the window with the mouse until the button is
    // released; without a window manager it cannot, and the frame follows
    // the mouse itself while the button is held. Moves that reach the frame
    // before the window manager has taken the pointer ask nothing more: a
    // second request, handled after the release, would start a move that no
    // button ends.
    if (m_systemMoving)
        return;
    if (windowHandle() && windowHandle()->startSystemMove()) {
        m_systemMoving = true;
        return;
    }
    m_moving = true;
    m_moveCursorStart = cursor;
    m_moveWindowStart = this->pos();
}

void TMyForm::endMove()
{
    m_moving = false;
    m_systemMoving = false;
}

void TMyForm::palUpMidCanResize(QObject *Sender, int &NewWidth, int &NewHeight, bool &Resize)
{
    Q_UNUSED(Sender);
    Q_UNUSED(NewWidth);
    Q_UNUSED(NewHeight);
    Q_UNUSED(Resize);
    lbCaption->setGeometry(lbCaption->x(), 10, palUpMid->width(), lbCaption->height());
}

void TMyForm::WMActivate(int32_t wParam)
{
    const auto state = static_cast<uint16_t>(static_cast<uint32_t>(wParam) & 0xFFFFu);
    if (state == WA_ACTIVE || state == WA_CLICKACTIVE) {
        imgGrayCaption->setVisible(false);
        imgCaption->setVisible(true);
        imgGrayLeftUp->setVisible(false);
        imgLeftUp1->setVisible(true);
        imgGrayRightUp->setVisible(false);
        imgRightUp1->setVisible(true);
        return;
    }
    imgCaption->setVisible(false);
    imgGrayCaption->setVisible(true);
    imgGrayCaption->SetAlign(TFrameAlign::alClient);
    imgLeftUp1->setVisible(false);
    imgGrayLeftUp->SetAlign(TFrameAlign::alClient);
    imgGrayLeftUp->setVisible(true);
    imgRightUp1->setVisible(false);
    imgGrayRightUp->setVisible(true);
    imgGrayRightUp->SetAlign(TFrameAlign::alRight);
}

bool TMyForm::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        WMActivate(WA_ACTIVE);
        break;
    case QEvent::WindowDeactivate:
        WMActivate(WA_INACTIVE);
        break;
    default:
        break;
    }
    return TForm::event(event);
}

void TMyForm::resizeEvent(QResizeEvent *event)
{
    TForm::resizeEvent(event);
    AlignFrameParts(this);
}

void TMyForm::showEvent(QShowEvent *event)
{
    TForm::showEvent(event);
    // The caption label sized itself to the caption just copied; the layout
    // pass of the show stretches it over the caption panel again.
    AlignFrameParts(this);
}
