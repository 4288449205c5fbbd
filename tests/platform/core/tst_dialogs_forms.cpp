/*
 * Tests message boxes, error reporting, the life of forms and font lookup, partly with a recording
 * hook and partly with real windows. Where a real box opens, MessageBoxA blocks in the box's own
 * loop, so whenBoxShows has to be armed before the call and must press a button from inside.
 * RecordBoxes takes the place of the box instead, through a global hook that its destructor
 * clears. ProbeForm counts the handler calls and decides through its action what each close does.
 * ShowModal blocks as well, so its tests queue their steps on timers first.
 */
#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Forms.h"
#include "platform/core/SysUtils.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// While one of these lives, no box opens: each call is recorded and answered at once. The hook
// holds this object's address, so the object must stay where it is until its destructor removes
// the hook.
struct RecordBoxes
{
    std::vector<TMessageBoxCall> calls;
    // Read at the time of the call, so a test can change it after construction.
    int32_t answer = IDOK;
    RecordBoxes()
    {
        SetMessageBoxHook([this](const TMessageBoxCall &c) {
            calls.push_back(c);
            return answer;
        });
    }
    ~RecordBoxes() { SetMessageBoxHook({}); }
};

// Acts on the message box once it is up, from inside its own loop.
void whenBoxShows(std::function<void(QMessageBox *)> act)
{
    // On the heap, since this function returns before the box is up. The timer ticks every 10 ms
    // until it finds a visible box, then gets rid of itself.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible()) {
                // Deleted later rather than at once, because this code runs inside the timer's own
                // signal and still uses the captured act.
                timer->deleteLater();
                // Stopped before act runs: act may process events, and another tick would then act
                // on the box twice.
                timer->stop();
                act(box);
                return;
            }
    });
    timer->start();
}

// Its error leaves a key handler and so has to cross Qt's event dispatch before anything can
// report it.
class ThrowingWidget : public QWidget
{
protected:
    void keyPressEvent(QKeyEvent *) override
    {
        throw EConvertError(QStringLiteral("'x' is not a valid integer value"));
    }
};

class ProbeForm : public TForm
{
public:
    // Copied into the reference DoClose receives, which is how the form learns whether to stay,
    // hide or be deleted.
    TCloseAction action = TCloseAction::caHide;
    int created = 0, shown = 0, closes = 0;

protected:
    void DoCreate() override { ++created; }
    void DoShow() override { ++shown; }
    void DoClose(TCloseAction &a) override
    {
        ++closes;
        a = action;
    }
};

} // namespace

TEST(MessageBox, HookSeesTextCaptionAndFlags)
{
    RecordBoxes boxes;
    QWidget owner;
    boxes.answer = IDNO;
    // The explicit length of 5 keeps the zero byte and the four letters after it in the text. The
    // hook must see only what stands before the zero.
    EXPECT_EQ(MessageBoxA(&owner, ToAnsi(QStringLiteral("确认保存？")) + QByteArray("\0tail", 5),
                  ToAnsi(QStringLiteral("确认")), MB_YESNO | MB_ICONQUESTION),
        IDNO);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Owner, &owner);
    EXPECT_EQ(boxes.calls[0].Text, QStringLiteral("确认保存？")); // ends at the zero byte
    EXPECT_EQ(boxes.calls[0].Caption, QStringLiteral("确认"));
    EXPECT_EQ(boxes.calls[0].Type, uint32_t(MB_YESNO | MB_ICONQUESTION));
}

TEST(MessageBox, YesNoBoxClosesOnlyByItsButtons)
{
    bool escapeIgnored = false;
    // Escape and close() are both tried before the button, and the box has to survive both. The
    // click on No then ends the blocking call, and IDNO shows that it was the button that
    // answered.
    whenBoxShows([&](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        escapeIgnored = box->isVisible();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_TRUE(escapeIgnored);

    bool altF4Ignored = false;
    whenBoxShows([&](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_F4, Qt::AltModifier);
        altF4Ignored = box->isVisible();
        // Yes this time, so that the answer differs from the first round and cannot come from a
        // refused close.
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_TRUE(altF4Ignored);

    whenBoxShows([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    EXPECT_EQ(MessageBoxA(nullptr, "q", "c", MB_YESNO | MB_ICONQUESTION), IDYES);
}

TEST(Application, UncaughtHandlerErrorIsShownUnderTheTitleAndTheRunGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    // Qt's event dispatch is not exception-safe: a QPointer it holds on the
    // widget while delivering the key is not released when the error unwinds
    // through it to TApplication::notify, and the widget's 16-byte weak
    // reference block stays behind. The leak belongs to the error crossing
    // Qt's frames, which this test makes on purpose.
    __lsan::ScopedDisabler errorCrossesQtFrames;
#endif
    // Records the error box, which would otherwise wait for a click in the middle of keyClick.
    RecordBoxes boxes;
    Application->SetTitle(QStringLiteral("Varnel"));
    ThrowingWidget w;
    w.show();
    QTest::keyClick(&w, Qt::Key_A);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Caption, QStringLiteral("Varnel"));
    // The box ends the message with a full stop that the exception's own text does not have.
    EXPECT_EQ(boxes.calls[0].Text, QStringLiteral("'x' is not a valid integer value."));
    EXPECT_EQ(boxes.calls[0].Type & MB_ICONMASK, uint32_t(MB_ICONHAND));
    QTest::keyClick(&w, Qt::Key_B); // still dispatching
    EXPECT_EQ(boxes.calls.size(), 2u);
}

TEST(Form, CreateRunsOnceAfterConstructionAndShowEachTime)
{
    // The count is 1 before the form was ever shown. The override can only be reached once
    // ProbeForm is fully built, as a virtual call from the base constructor would not get to it.
    ProbeForm *f = NewForm<ProbeForm>();
    EXPECT_EQ(f->created, 1);
    f->show();
    f->hide();
    f->show();
    EXPECT_EQ(f->shown, 2);
    delete f;
}

class ThrowingShowForm : public TForm
{
protected:
    void DoShow() override { throw EConvertError(QStringLiteral("'abc' is not a valid integer value")); }
};

// The error must not escape from show() and must not stop the form from becoming visible. It is
// reported as a box under the application's title, like an error from an event handler.
TEST(Form, ErrorInTheShowHandlerIsShownAndTheFormAppearsAllTheSame)
{
    RecordBoxes boxes;
    Application->SetTitle(QStringLiteral("Varnel"));
    ThrowingShowForm f;
    f.show();
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].Caption, QStringLiteral("Varnel"));
    EXPECT_EQ(boxes.calls[0].Text, QStringLiteral("'abc' is not a valid integer value."));
}

TEST(Form, ModalResultEndsShowModalThroughTheClosePath)
{
    ProbeForm f;
    // Queued before ShowModal, which blocks; the timer fires once the modal loop runs.
    QTimer::singleShot(0, &f, [&] { f.SetModalResult(mrNo); });
    EXPECT_EQ(f.ShowModal(), mrNo);
    EXPECT_FALSE(f.isVisible());
    // Setting the result does not bypass the close handler: DoClose ran once.
    EXPECT_EQ(f.closes, 1);

    // A close refused by the form keeps it open; Close on a modal form is a cancel.
    f.action = TCloseAction::caNone;
    // The first Close is refused and brings the count from 1 to 2. The second, a turn of the loop
    // later, is accepted and makes it 3. The inner timer lets the modal loop go on in between, so
    // the visibility check shows that the refusal really kept the form open.
    QTimer::singleShot(0, &f, [&] {
        f.Close();
        QTimer::singleShot(0, &f, [&] {
            EXPECT_TRUE(f.isVisible());
            f.action = TCloseAction::caHide;
            f.Close();
        });
    });
    EXPECT_EQ(f.ShowModal(), mrCancel);
    EXPECT_EQ(f.closes, 3);
}

TEST(Form, WindowSystemCloseTakesTheFormsPathAndFreeDeletes)
{
    // A QPointer, because the form deletes itself below and the test has to see that happen; it
    // becomes null with the form.
    QPointer<ProbeForm> f = NewForm<ProbeForm>();
    f->action = TCloseAction::caNone;
    f->show();
    f->close(); // what the close box does
    EXPECT_TRUE(f->isVisible());
    f->action = TCloseAction::caFree;
    f->close();
    EXPECT_FALSE(f->isVisible());
    // The deletion is only posted, and no event loop runs here, so the pending deletions are
    // delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.isNull());
}

TEST(Form, OnlySizeableBorderStylesLetTheWindowSystemResizeOrMaximise)
{
    struct Case
    {
        TBorderStyle style;
        bool fixed;
    };
    // Only the two sizeable styles are expected to leave the size free.
    const Case cases[] = { { TBorderStyle::bsNone, true }, { TBorderStyle::bsSingle, true },
        { TBorderStyle::bsSizeable, false }, { TBorderStyle::bsDialog, true }, { TBorderStyle::bsToolWindow, true },
        { TBorderStyle::bsSizeToolWin, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        TForm f;
        f.SetBorderStyle(c.style);
        f.SetClientSize(300, 200);
        f.show();
        EXPECT_EQ(f.SizeFixed(), c.fixed);
        EXPECT_EQ(f.size(), QSize(300, 200));
        // A fixed size shows as equal minimum and maximum sizes, here both 300 by 200; the
        // sizeable styles keep them apart.
        EXPECT_EQ(f.minimumSize() == f.maximumSize(), c.fixed);
        if (c.fixed) {
            EXPECT_EQ(f.maximumSize(), QSize(300, 200));
            EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
        }
        // A later size of the form's own is kept fixed as well.
        f.SetClientSize(320, 210);
        EXPECT_EQ(f.size(), QSize(320, 210));
        // For a fixed style the limits have to move along to 320 by 210, or the old maximum of 300
        // by 200 would hold the form back.
        EXPECT_EQ(f.maximumSize() == QSize(320, 210), c.fixed);
        // Lifts the lock whatever the border style, so the limits must differ for every case from
        // here on.
        f.SetSizeFixed(false);
        EXPECT_NE(f.minimumSize(), f.maximumSize());
    }
}

TEST(Form, AltF4AsksTheFormToCloseFromAnyOfItsControls)
{
    ProbeForm f;
    f.action = TCloseAction::caNone;
    auto *edit = new QLineEdit(&f);
    f.show();
    f.activateWindow();
    // Focus only takes effect in an active window, so the test waits for activation before relying
    // on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    edit->setFocus();
    // Sent to the edit and not to the form: the form has to notice the key although a child has
    // the focus.
    QTest::keyClick(edit, Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(f.closes, 1);
    EXPECT_TRUE(f.isVisible()); // the form said no
    QTest::keyClick(edit, Qt::Key_F4); // F4 alone is no close
    QTest::keyClick(edit, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(f.closes, 1);
    f.action = TCloseAction::caHide;
    QTest::keyClick(&f, Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(f.closes, 2);
    EXPECT_FALSE(f.isVisible());
}

// A form whose show handler opens a box, as the main window does when the
// key file is missing: the box comes before the form is on screen.
class BoxOnShowForm : public TForm
{
public:
    // The box's frame while it was up, kept for the test to compare after show() has returned.
    QRect boxArea;

protected:
    void DoShow() override
    {
        // Armed first, since the MessageBoxA call below does not return until the box is answered.
        whenBoxShows([this](QMessageBox *box) {
            boxArea = box->frameGeometry();
            box->button(QMessageBox::Ok)->click();
        });
        MessageBoxA(this, "text", "caption", MB_OK | MB_ICONHAND);
    }
};

TEST(MessageBox, OpensCentredOverItsOwner)
{
    TForm owner;
    owner.setGeometry(60, 50, 500, 400);
    owner.show();
    // One box with a single button and one with two, as both kinds have to be centred.
    for (uint32_t type : { uint32_t(MB_OK | MB_ICONHAND), uint32_t(MB_YESNO | MB_ICONQUESTION) }) {
        QRect area;
        whenBoxShows([&](QMessageBox *box) {
            area = box->frameGeometry();
            // Whichever button comes first will do; it only has to end the blocking call.
            box->buttons().first()->click();
        });
        MessageBoxA(&owner, "text", "caption", type);
        // A few pixels are allowed, since halving odd widths and heights rounds.
        EXPECT_LE((area.center() - owner.frameGeometry().center()).manhattanLength(), 3) << type;
    }

    // An owner that is about to be shown has its place already.
    BoxOnShowForm f;
    f.SetClientSize(446, 285);
    f.SetPosition(TPosition::poScreenCenter);
    f.show();
    const QRect screen = f.screen()->availableGeometry();
    EXPECT_LE((f.frameGeometry().center() - screen.center()).manhattanLength(), 3);
    // The box opened from DoShow, before the form was visible. It can only be centred here if the
    // form had been given its final place by then.
    EXPECT_LE((f.boxArea.center() - screen.center()).manhattanLength(), 3);
}

TEST(MessageBox, AltF4ClosesABoxWithOK)
{
    bool closed = false;
    whenBoxShows([&](QMessageBox *box) {
        QTest::keyClick(box, Qt::Key_F4, Qt::AltModifier);
        closed = !box->isVisible();
        // If the key did nothing, the click still ends the box, so the test fails on the flag
        // below instead of hanging.
        if (!closed)
            box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK | MB_ICONHAND), IDOK);
    EXPECT_TRUE(closed);
}

TEST(Fonts, TheDesignFamilyIsAskedForByTheInstalledNameThatDrawsIt)
{
    // What Qt would draw "宋体" in through the substitution: the family
    // resolved beforehand must be the same font, or the windows would change.
    const QString installed = InstalledFamily(QStringLiteral("宋体"));
    EXPECT_EQ(installed, QFontInfo(QFont(QStringLiteral("宋体"))).family());
    // The comparison above holds with whatever font is installed; only the checks below need this
    // one.
    if (!QFontDatabase::hasFamily(QStringLiteral("WenQuanYi Zen Hei")))
        GTEST_SKIP() << "WenQuanYi Zen Hei is not installed (Debian package fonts-wqy-zenhei)";
    EXPECT_EQ(installed, QStringLiteral("WenQuanYi Zen Hei"));
    EXPECT_EQ(InstalledFamily(QStringLiteral("SimSun")), installed);
    // A family the windows are not designed in is left to Qt.
    EXPECT_EQ(InstalledFamily(QStringLiteral("DejaVu Sans")), QStringLiteral("DejaVu Sans"));
    // An unknown name comes back unchanged, not as an empty string or a substitute.
    EXPECT_EQ(InstalledFamily(QStringLiteral("No Such Family")), QStringLiteral("No Such Family"));
}
