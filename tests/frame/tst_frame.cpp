/*
 * Checks the frame's behaviour through a small derived window: layout, border styles, size toggle,
 * minimising, closing, activation, caption, dragging and system menu. Each test builds its own
 * form with newForm, drives it by mouse and key events, by triggering menu actions or by calling a
 * handler directly, and then reads the frame's controls. The minimise test also needs the
 * application's main window, which mainForm creates once and keeps for the run. Moves and
 * activation pass through the window system, so the tests that depend on them wait for the result
 * before they go on.
 */
#include "frame/TEMPLETFORM.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A window derived from the frame, the way a real one is: its own caption,
// size and border style, its own show handler that begins with the frame's.
class TTestForm : public TMyForm
{
public:
    // The size of 446 by 285 is what the expected rectangles in the layout tests are worked out
    // from; change it and they all change.
    explicit TTestForm(TBorderStyle style = TBorderStyle::bsSizeable)
    {
        SetCaption(QStringLiteral("Test"));
        SetBorderStyle(style);
        SetClientSize(446, 285);
    }
    // Counts completed show handlers: it goes up after the frame's own FormShow has returned.
    int shows = 0;
    int closes = 0;

protected:
    void DoShow() override { FormShow(); }
    void FormShow()
    {
        TMyForm::FormShow();
        ++shows;
    }
    // Counts the close and leaves the action as it was passed in, so the frame's default decides
    // what happens to the window.
    void DoClose(TCloseAction &) override { ++closes; }
};

// Deletes the form at once when its FormPtr leaves scope, so a form must not be deleted by
// anything else during a test.
struct FormDeleter
{
    void operator()(TTestForm *form) const { delete form; }
};
using FormPtr = std::unique_ptr<TTestForm, FormDeleter>;

FormPtr newForm(TBorderStyle style = TBorderStyle::bsSizeable)
{
    return FormPtr(NewForm<TTestForm>(style));
}

// QImage compares by pixels, which QPixmap does not offer, so pictures are turned into images
// before they are compared.
QImage pictureOf(const TFrameImage *image)
{
    return image->Picture().toImage();
}

// The one main window of the test run; closing it is never asked for.
TTestForm *mainForm()
{
    // Created on the first call and then shared, so a test that uses it must set the window state
    // it needs and hide it when done.
    static TTestForm *form = nullptr;
    if (!form)
        Application->CreateForm(form);
    return form;
}

TEST(FrameLayout, PartsSitWhereTheFrameDrawsThem)
{
    FormPtr form = newForm();
    form->show();
    // Client panel: the client size less the frame.
    EXPECT_EQ(form->palClient->geometry(), QRect(10, 50, 424, 225));
    // The panels fill the window without gaps: across, 10 + 424 + 12 = 446; down, 50 + 225 + 10 =
    // 285; along the top, 80 + 271 + 95 = 446.
    EXPECT_EQ(form->palUp->geometry(), QRect(0, 0, 446, 50));
    EXPECT_EQ(form->palDown->geometry(), QRect(0, 275, 446, 10));
    EXPECT_EQ(form->palLeft->geometry(), QRect(0, 50, 10, 225));
    EXPECT_EQ(form->palRight->geometry(), QRect(434, 50, 12, 225));
    EXPECT_EQ(form->palUpMid->geometry(), QRect(80, 0, 271, 50));
    EXPECT_EQ(form->palRightUp->geometry(), QRect(351, 0, 95, 50));
    // The right border shows its picture less the three leftmost columns.
    EXPECT_EQ(form->imgRight->geometry(), QRect(-3, 0, 15, 225));
    // Positions are relative to the parent. The two right-hand title pieces fill their 95 pixels,
    // 35 + 60, and the bottom pieces end at 10 + 426 + 10 = 446.
    EXPECT_EQ(form->imgRightUp->geometry(), QRect(35, 0, 60, 50));
    EXPECT_EQ(form->imgRightUp1->geometry(), QRect(0, 0, 35, 50));
    EXPECT_EQ(form->imgLeftUp1->geometry(), QRect(40, 0, 40, 50));
    EXPECT_EQ(form->imgDownMin->geometry(), QRect(10, 0, 426, 10));
    EXPECT_EQ(form->imgRightDown->geometry(), QRect(436, 0, 10, 10));
    EXPECT_EQ(form->imgSysIcon->geometry(), QRect(12, 6, 20, 20));
    EXPECT_EQ(form->imgCloseButton->geometry(), QRect(74, 4, 18, 18));
    EXPECT_EQ(form->palClient->palette().color(QPalette::Window), QColor(0xCF, 0xCF, 0xCF));
    EXPECT_EQ(form->palClient, form->findChild<TFramePanel *>(QStringLiteral("palClient")));
}

TEST(FrameLayout, CaptionLabelIsAsWideAsItsPanelOnEveryPass)
{
    FormPtr form = newForm();
    form->show();
    // Grows, shrinks and comes back to the first width, so a label that only ever widened would be
    // caught. The middle panel takes what the 80 and 95 pixel ends leave: 525 for 700, 85 for 260.
    for (int width : { 446, 700, 260, 446 }) {
        form->resize(width, 285);
        QCoreApplication::processEvents();
        SCOPED_TRACE(width);
        EXPECT_EQ(form->palUpMid->width(), width - 80 - 95);
        EXPECT_EQ(form->lbCaption->width(), form->palUpMid->width());
        EXPECT_EQ(form->lbCaption->y(), 10);
    }
    // A new caption sizes the label to its text; the show's layout pass
    // stretches it again.
    form->hide();
    form->SetCaption(QStringLiteral("A much longer caption than before"));
    form->show();
    EXPECT_EQ(form->lbCaption->width(), form->palUpMid->width());
}

struct TStyleCase
{
    TBorderStyle style;
    bool sizeable;
};

class FrameBorderStyle : public testing::TestWithParam<TStyleCase>
{
};

// Runs once for each border style. The style passed in only decides Sizeable(); the window itself
// always reads back bsNone.
TEST_P(FrameBorderStyle, DecidesTheSizeToggleAndTheTitleButtons)
{
    const TStyleCase c = GetParam();
    FormPtr form = newForm(c.style);
    EXPECT_EQ(form->Sizeable(), c.sizeable);
    EXPECT_EQ(form->BorderStyle(), TBorderStyle::bsNone);
    // Borderless either way; only a sizeable one lets the window system
    // resize it.
    EXPECT_EQ(form->SizeFixed(), !c.sizeable);
    // Equal minimum and maximum sizes are how Qt fixes a window's size.
    EXPECT_EQ(form->minimumSize() == form->maximumSize(), !c.sizeable);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    // isHidden is asked because the form has not been shown yet: isVisible would be false for
    // every child of it.
    EXPECT_FALSE(form->imgCloseButton->isHidden());
    for (TFrameImage *button : { form->imgMaxButton, form->imgMinButton, form->imgRestoreButton, form->imgSizeButton })
        EXPECT_EQ(button->isHidden(), !c.sizeable) << button->objectName().toStdString();

    // In a window that is not sizeable every way to the size toggle does
    // nothing; in a sizeable one each of them maximises.
    form->show();
    // Each way is tried from the normal state. Without the resets in between, the second toggle
    // would restore the window instead of maximising it.
    QTest::mouseDClick(form->lbCaption, Qt::LeftButton);
    EXPECT_EQ(form->isMaximized(), c.sizeable);
    form->setWindowState(Qt::WindowNoState);
    form->N_Max->trigger();
    EXPECT_EQ(form->isMaximized(), c.sizeable);
    form->setWindowState(Qt::WindowNoState);
    // The button is hidden when the style is not sizeable, so its handler is called instead of
    // clicking it.
    form->imgSizeButtonClick();
    EXPECT_EQ(form->isMaximized(), c.sizeable);
}

INSTANTIATE_TEST_SUITE_P(AllStyles, FrameBorderStyle,
    testing::Values(TStyleCase { TBorderStyle::bsNone, false }, TStyleCase { TBorderStyle::bsSingle, false },
        TStyleCase { TBorderStyle::bsSizeable, true }, TStyleCase { TBorderStyle::bsDialog, false },
        TStyleCase { TBorderStyle::bsToolWindow, false }, TStyleCase { TBorderStyle::bsSizeToolWin, true }));

// The toggle maximises only from the normal state; from maximised or minimised it goes back to
// normal.
TEST(FrameSizeToggle, SwitchesBetweenNormalAndMaximisedWithTheMatchingPicture)
{
    struct
    {
        Qt::WindowState from;
        bool maximisedAfter;
    } cases[] = { { Qt::WindowNoState, true }, { Qt::WindowMaximized, false }, { Qt::WindowMinimized, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.from));
        FormPtr form = newForm();
        form->show();
        form->setWindowState(c.from);
        QTest::mouseClick(form->imgSizeButton, Qt::LeftButton);
        EXPECT_EQ(form->isMaximized(), c.maximisedAfter);
        EXPECT_FALSE(form->isMinimized());
        // The button shows what the next click will do: the restore picture while maximised, the
        // maximise picture otherwise.
        const TFrameImage *expected = c.maximisedAfter ? form->imgRestoreButton : form->imgMaxButton;
        EXPECT_EQ(pictureOf(form->imgSizeButton), pictureOf(expected));
    }
}

TEST(FrameSizeToggle, ShowSetsThePictureByWindowStateAndKeepsItWhenMinimised)
{
    FormPtr form = newForm();
    // If the two pictures were equal, the comparisons below would pass whatever the frame did.
    ASSERT_NE(pictureOf(form->imgMaxButton), pictureOf(form->imgRestoreButton));
    form->setWindowState(Qt::WindowMaximized);
    form->show();
    EXPECT_EQ(pictureOf(form->imgSizeButton), pictureOf(form->imgRestoreButton));
    form->hide();
    form->setWindowState(Qt::WindowNoState);
    form->show();
    EXPECT_EQ(pictureOf(form->imgSizeButton), pictureOf(form->imgMaxButton));
    form->hide();
    // Puts in the picture that a normal window would not have, so finding it still there after the
    // show proves that the minimised state leaves it alone.
    form->imgSizeButton->SetPicture(form->imgRestoreButton->Picture());
    form->setWindowState(Qt::WindowMinimized);
    form->show();
    EXPECT_EQ(pictureOf(form->imgSizeButton), pictureOf(form->imgRestoreButton));
}

// Minimising the main window takes the other windows with it; minimising another window leaves the
// main one as it is.
TEST(FrameMinimise, MainWindowMinimisesTheApplicationAnyOtherOnlyItself)
{
    TTestForm *main = mainForm();
    FormPtr other = newForm();
    ASSERT_EQ(Application->MainForm(), main);
    // The main window is shared by the run, so its state is set here and not assumed.
    main->setWindowState(Qt::WindowNoState);
    main->show();
    other->show();

    QTest::mouseClick(other->imgMinButton, Qt::LeftButton);
    EXPECT_TRUE(other->isMinimized());
    EXPECT_FALSE(main->isMinimized());

    other->setWindowState(Qt::WindowNoState);
    // Both windows are in the normal state here, so the minimised state of the other one can only
    // come from the main window's handler.
    main->imgMinButtonClick();
    EXPECT_TRUE(main->isMinimized());
    EXPECT_TRUE(other->isMinimized());

    // The menu item runs the same action, though nothing enables it.
    main->setWindowState(Qt::WindowNoState);
    other->setWindowState(Qt::WindowNoState);
    // The handler is called directly because triggering a disabled QAction does nothing.
    other->N_MinClick();
    EXPECT_TRUE(other->isMinimized());
    EXPECT_FALSE(main->isMinimized());
    // The shared window outlives this test and would otherwise stay on the screen during the later
    // ones.
    main->hide();
}

// Closing hides the form and does not free it, so the same form is shown again and closed a second
// time through the menu. The count proves that both ways reach DoClose.
TEST(FrameClose, ButtonAndMenuCloseThroughTheFormsClosePath)
{
    FormPtr form = newForm(TBorderStyle::bsNone);
    form->show();
    QTest::mouseClick(form->imgCloseButton, Qt::LeftButton);
    EXPECT_EQ(form->closes, 1);
    EXPECT_FALSE(form->isVisible());
    form->show();
    form->N_Close->trigger();
    EXPECT_EQ(form->closes, 2);
    EXPECT_FALSE(form->isVisible());
}

// Which title pieces are switched on, each active piece beside its grey counterpart. True means
// not explicitly hidden, whether or not the window is on the screen.
struct TLook
{
    bool caption, grayCaption, leftUp1, grayLeftUp, rightUp1, grayRightUp;
};

TLook lookOf(const TTestForm &form)
{
    return { !form.imgCaption->isHidden(), !form.imgGrayCaption->isHidden(), !form.imgLeftUp1->isHidden(),
        !form.imgGrayLeftUp->isHidden(), !form.imgRightUp1->isHidden(), !form.imgGrayRightUp->isHidden() };
}

// Each pair must be exclusive: in either state one picture of it shows and the other is hidden.
// All six are checked even if one fails.
void expectLook(const TTestForm &form, bool active)
{
    const TLook look = lookOf(form);
    EXPECT_EQ(look.caption, active);
    EXPECT_EQ(look.grayCaption, !active);
    EXPECT_EQ(look.leftUp1, active);
    EXPECT_EQ(look.grayLeftUp, !active);
    EXPECT_EQ(look.rightUp1, active);
    EXPECT_EQ(look.grayRightUp, !active);
}

TEST(FrameActivation, LowWordOneOrTwoIsActiveAnythingElseInactive)
{
    FormPtr form = newForm();
    form->show();
    // Until the first activation neither caption picture shows.
    EXPECT_TRUE(form->imgCaption->isHidden());
    EXPECT_TRUE(form->imgGrayCaption->isHidden());

    // Only the low 16 bits count: 0x00010002 has 2 there and is active, 0x00020000 has 0 and is
    // not. The negative value checks that the sign does not disturb the masking.
    struct
    {
        int32_t wParam;
        bool active;
    } cases[] = { { 0, false }, { 1, true }, { 2, true }, { 3, false }, { 0x00010002, true }, { 0x00020000, false },
        { -65535, true } /* 0xFFFF0001 */ };
    // One form goes through all the cases, so each starts from the look the previous one left,
    // including active followed by active.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wParam);
        form->WMActivate(c.wParam);
        expectLook(*form, c.active);
        if (!c.active) {
            // The grey pieces take the places of the active ones.
            EXPECT_EQ(form->imgGrayCaption->geometry(), form->palUpMid->rect());
            EXPECT_EQ(form->imgGrayLeftUp->geometry(), QRect(40, 0, 40, 50));
            EXPECT_EQ(form->imgGrayRightUp->geometry(), QRect(0, 0, 35, 50));
            EXPECT_EQ(form->imgRightUp->geometry(), QRect(35, 0, 60, 50));
        } else {
            EXPECT_EQ(form->imgCaption->geometry(), form->palUpMid->rect());
        }
    }
}

// Here no handler is called by hand: the look must follow from real focus changes, both gaining
// and losing it.
TEST(FrameActivation, TheWindowSystemsActivationReachesTheHandler)
{
    FormPtr form = newForm();
    FormPtr other = newForm();
    form->show();
    form->activateWindow();
    // Activation arrives later, through the event loop. If it never comes the look means nothing,
    // so the test stops here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isActiveWindow(); }, 5000));
    expectLook(*form, true);
    other->show();
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->isActiveWindow(); }, 5000));
    expectLook(*form, false);
    expectLook(*other, true);
}

// The label starts with its design text and takes the window's caption in the show handler. A
// caption set while the window is visible waits for the next show.
TEST(FrameCaption, IsCopiedWhenTheWindowIsShownOnly)
{
    FormPtr form = newForm();
    EXPECT_EQ(form->lbCaption->text(), QStringLiteral("窗体标题"));
    form->SetCaption(QStringLiteral("Varnel"));
    form->show();
    EXPECT_EQ(form->lbCaption->text(), QStringLiteral("Varnel"));
    EXPECT_EQ(form->shows, 1);
    form->SetCaption(QStringLiteral("改了"));
    EXPECT_EQ(form->lbCaption->text(), QStringLiteral("Varnel"));
    form->hide();
    form->show();
    EXPECT_EQ(form->lbCaption->text(), QStringLiteral("改了"));
}

TEST(FrameMove, DraggingTheCaptionMovesTheWindowWhileTheLeftButtonIsHeld)
{
    FormPtr form = newForm();
    form->show();
    // Neither caption picture shows before the first activation, so this brings up imgCaption,
    // which receives the mouse events below.
    form->WMActivate(1);
    form->move(100, 80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pos() == QPoint(100, 80); }, 2000));
    QWidget *caption = form->imgCaption;
    const QPoint grip = caption->mapToGlobal(QPoint(20, 20));
    // Takes screen positions and works out the local one for each event, since the caption moves
    // along with the window during the drag.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, caption->mapFromGlobal(global), global, button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(caption, &e);
    };

    // A move without the button does nothing.
    send(QEvent::MouseMove, grip + QPoint(30, 30), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(form->pos(), QPoint(100, 80));

    // The expected shift is the distance between the two moves, (41,26) less (1,1), which is
    // (40,25): from (100,80) to (140,105).
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, grip + QPoint(41, 26), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->pos() == QPoint(140, 105); }, 2000)) << form->pos().x();
    send(QEvent::MouseButtonRelease, grip + QPoint(41, 26), Qt::LeftButton, Qt::NoButton);

    // After the release the window stays where it was left.
    send(QEvent::MouseMove, grip + QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    // Lets a move that was wrongly requested reach the window before its position is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->pos(), QPoint(140, 105));
}

// The table is in menu order, and the actions are compared by pointer as well as by text, so a
// swapped pair fails.
TEST(FrameMenu, ItemsCaptionsStatesAndPictures)
{
    FormPtr form = newForm(TBorderStyle::bsNone);
    struct
    {
        QAction *item;
        const char *caption;
        bool enabled, picture;
    } items[] = { { form->N_Restore, "恢复&R)", true, true }, { form->N_Move, "移动(&M)", true, false },
        { form->N_Size, "大小(&S)", true, false }, { form->N_Min, "最小化(&N)", false, true },
        { form->N_Max, "最大化(&X)", true, true }, { form->N_Speater, "", true, false },
        { form->N_Close, "关闭(&C)", true, true } };
    const QList<QAction *> actions = form->popSystemMenu->actions();
    // Must hold before the loop, which indexes the actions up to 6.
    ASSERT_EQ(actions.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(items[i].caption);
        EXPECT_EQ(actions[i], items[i].item);
        EXPECT_EQ(items[i].item->text(), QString::fromUtf8(items[i].caption));
        EXPECT_EQ(items[i].item->isEnabled(), items[i].enabled);
        EXPECT_EQ(!items[i].item->icon().isNull(), items[i].picture);
        if (items[i].picture) {
            // An icon gives a pixmap no larger than asked for, so a full 15 by 15 means the
            // picture is at least that size.
            EXPECT_EQ(items[i].item->icon().pixmap(15, 15).size(), QSize(15, 15));
        }
    }
    EXPECT_TRUE(form->N_Speater->isSeparator());
    EXPECT_EQ(form->N_Close->shortcut(), QKeySequence(QStringLiteral("Alt+F4")));
}

TEST(FrameMenu, OpensBelowTheIconAndItsPlainItemsOnlyCloseIt)
{
    FormPtr form = newForm(TBorderStyle::bsSizeable);
    form->show();
    form->move(100, 80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pos() == QPoint(100, 80); }, 2000));
    // Taken only after the move has arrived; otherwise the comparisons below would see the old
    // position.
    const QRect before = form->geometry();

    // Keys: the three plain items' mnemonics, then that of the disabled
    // minimise item, which cannot be chosen and leaves the menu open.
    struct
    {
        Qt::Key key;
        bool closesMenu;
    } cases[] = { { Qt::Key_R, true }, { Qt::Key_M, true }, { Qt::Key_S, true }, { Qt::Key_N, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.key));
        QTest::mouseClick(form->imgSysIcon, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->popSystemMenu->isVisible(); }, 2000));
        // The icon sits at (12,6) and is 20 high, so with the window at (100,80) the menu opens at
        // 100 + 12 and 80 + 6 + 20.
        EXPECT_EQ(form->popSystemMenu->pos(), QPoint(112, 106));
        QTest::keyClick(form->popSystemMenu, c.key);
        EXPECT_EQ(form->popSystemMenu->isVisible(), !c.closesMenu);
        // The disabled item leaves the menu open, so it is hidden here before the state is
        // checked.
        form->popSystemMenu->hide();
        EXPECT_EQ(form->windowState(), Qt::WindowNoState);
        EXPECT_EQ(form->geometry(), before);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->closes, 0);
    }
}

} // namespace
