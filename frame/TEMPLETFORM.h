// The skinned window frame: a window without system border or title bar whose
// title bar, borders and title buttons are pictures in panels. The window's
// own content goes into palClient.
//
// A window derives from TMyForm, sets its own caption and size in its
// constructor and puts its controls on palClient (client size less 22 pixels
// in width and 60 in height). The border style it sets there decides, when the
// window is created, whether the size toggle works: bsSizeable and
// bsSizeToolWin are sizeable, every other style (the frame's own bsNone
// included) is not, and then only the close button is shown.
//
// Create the window with NewForm<T>() or Application->CreateForm(), which run
// the frame's FormCreate once the derived constructor has finished. A derived
// window with its own show handler overrides DoShow and calls the frame's
// FormShow first:
//
//     class TFrmExample : public TMyForm {
//     public:
//         explicit TFrmExample(QWidget *owner = nullptr) : TMyForm(owner)
//         {
//             SetCaption(QStringLiteral("Example"));
//             SetClientSize(446, 285);
//             new QPushButton(QStringLiteral("OK"), palClient);
//         }
//     protected:
//         void DoShow() override { FormShow(); }
//         void FormShow()
//         {
//             TMyForm::FormShow();
//             // the window's own work on show
//         }
//     };
//
// A derived DoCreate likewise begins with TMyForm::DoCreate().
#pragma once

#include "frame/FrameParts.h"
#include "platform/core/Forms.h"

#include <cstdint>

class QAction;
class QMenu;

class TMyForm : public TForm
{
    Q_OBJECT
public:
    explicit TMyForm(QWidget *owner = nullptr);

    // The parts of the frame, in the order they are created (later parts lie
    // over earlier ones in the same panel).
    TFramePanel *palUp = nullptr;
    TFramePanel *palLeftUp = nullptr;
    TFrameImage *imgGrayLeftUp = nullptr;
    TFrameImage *imgLeftUp = nullptr;
    TFrameImage *imgSysIcon = nullptr;
    TFrameImage *imgLeftUp1 = nullptr;
    TFramePanel *palRightUp = nullptr;
    TFrameImage *imgGrayRightUp = nullptr;
    TFrameImage *imgRestoreButton = nullptr;
    TFrameImage *imgMaxButton = nullptr;
    TFrameImage *imgRightUp = nullptr;
    TFrameImage *imgCloseButton = nullptr;
    TFrameImage *imgMinButton = nullptr;
    TFrameImage *imgSizeButton = nullptr;
    TFrameImage *imgRightUp1 = nullptr;
    TFramePanel *palUpMid = nullptr;
    TFrameImage *imgGrayCaption = nullptr;
    TFrameImage *imgCaption = nullptr;
    TFrameLabel *lbCaption = nullptr;
    TFramePanel *palLeft = nullptr;
    TFrameImage *imgLeft = nullptr;
    TFramePanel *palRight = nullptr;
    TFrameImage *imgRight = nullptr;
    TFramePanel *palDown = nullptr;
    TFrameImage *imgLeftDown = nullptr;
    TFrameImage *imgRightDown = nullptr;
    TFrameImage *imgDownMin = nullptr;
    TFramePanel *palClient = nullptr;
    QMenu *popSystemMenu = nullptr;
    QAction *N_Restore = nullptr;
    QAction *N_Move = nullptr;
    QAction *N_Size = nullptr;
    QAction *N_Min = nullptr;
    QAction *N_Max = nullptr;
    QAction *N_Speater = nullptr;
    QAction *N_Close = nullptr;

    // Whether the window may be switched between normal and maximised;
    // decided once when the window is created.
    bool Sizeable() const { return FSizeable; }
    void SetSizeable(bool value);
    // Hides the title-bar pictures that a window that is not sizeable does not
    // offer. Only FormCreate calls it.
    void UpdateTitleButtons();

    void imgCloseButtonClick();
    void imgMinButtonClick();
    void imgSizeButtonClick();
    void imgSysIconClick();
    void imgCaptionMouseMove(Qt::MouseButtons Shift, const QPoint &pos, const QPoint &globalPos);
    void lbCaptionDblClick();
    void palUpMidCanResize(QObject *Sender, int &NewWidth, int &NewHeight, bool &Resize);
    void N_MinClick();
    void N_MaxClick();
    void N_CloseClick();

    // The window's activation changes: the low word of wParam is 1 (active)
    // or 2 (activated by a click) for the active look, anything else gives the
    // grey inactive look. The window system's activation arrives here.
    void WMActivate(int32_t wParam);

protected:
    void FormCreate();
    void FormShow();

    void DoCreate() override;
    void DoShow() override;

    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void closeAction();
    void minimizeAction();
    void sizeToggle();
    void endMove();

    bool FSizeable = false;
    // Moving by hand where the window system cannot move the window: the
    // cursor and the window position when the drag began.
    bool m_moving = false;
    // The window system was asked to move the window for this press.
    bool m_systemMoving = false;
    QPoint m_moveCursorStart;
    QPoint m_moveWindowStart;
};
