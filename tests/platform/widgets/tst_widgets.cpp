/*
 * Drives the edit, button and spin widgets with simulated keys, input method text, drops and
 * clicks, then checks the text, the caret and the order of events. Tests that need keyboard focus
 * or a default button build their own EditForm; the others put a single widget on a bare form.
 * Handlers set by a test note what they are given in local variables, which are compared once the
 * events have been sent.
 */
#include "platform/core/Forms.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A form with an edit, the window's default button and a second button.
struct EditForm
{
    // Declared first because the widgets below take its address as their parent while they are
    // being built.
    TForm form;
    TEdit *edit = new TEdit(&form);
    TButton *other = new TButton(&form);
    TButton *ok = new TButton(&form);
    TSpinEdit *spin = new TSpinEdit(&form);
    EditForm()
    {
        form.SetClientSize(200, 120);
        edit->setGeometry(10, 10, 100, 21);
        other->setGeometry(10, 40, 80, 25);
        ok->setGeometry(100, 40, 80, 25);
        spin->setGeometry(10, 70, 50, 21);
        ok->SetDefault(true);
        form.show();
        form.activateWindow();
        // Focus and the default button depend on an active window. A constructor cannot use the
        // ASSERT macros, so a timeout here is reported and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        edit->setFocus();
    }
};

TEST(TEditTest, UpperCaseHoldsTypedPastedAndSetText)
{
    EditForm f;
    f.edit->SetCharCase(TEditCharCase::ecUpperCase);
    QTest::keyClicks(f.edit, "ab1");
    EXPECT_EQ(f.edit->Text(), "AB1");
    f.edit->SetText("cd ef");
    EXPECT_EQ(f.edit->Text(), "CD EF");
    f.edit->selectAll();
    f.edit->insert("xyz"); // what a paste does
    EXPECT_EQ(f.edit->Text(), "XYZ");
}

TEST(TEditTest, SetTextPutsCaretAtStartBeforeTheChangeEvent)
{
    EditForm f;
    std::vector<int> caretsSeen;
    // Notes where the caret is at the moment of the event and, for "0", selects the text, so the
    // test can tell whether SetText touches the caret again afterwards.
    f.edit->OnChange = [&] {
        caretsSeen.push_back(f.edit->SelStart());
        if (f.edit->Text() == "0")
            f.edit->SelectAll();
    };
    f.edit->SetText("12345");
    EXPECT_EQ(f.edit->SelStart(), 0);
    EXPECT_EQ(f.edit->SelLength(), 0);
    f.edit->SetText("0");
    // The handler's selection survives: the caret was placed before it ran.
    EXPECT_EQ(f.edit->SelLength(), 1);
    // A caret left at the end of the text would have been noted as 5 and then 1.
    EXPECT_EQ(caretsSeen, (std::vector<int> { 0, 0 }));
    f.edit->SetText("0"); // no change, no event
    EXPECT_EQ(caretsSeen.size(), 2u);
}

TEST(TEditTest, MaxLengthLimitsTypingAndSetText)
{
    EditForm f;
    f.edit->SetMaxLength(3);
    QTest::keyClicks(f.edit, "12345");
    EXPECT_EQ(f.edit->Text(), "123");
    // Text set by code is cut to the limit rather than refused: six characters become three.
    f.edit->SetText("abcdef");
    EXPECT_EQ(f.edit->Text(), "abc");
    f.edit->SetMaxLength(0); // no limit
    f.edit->SetText(QString(100, u'x'));
    EXPECT_EQ(f.edit->Text().size(), 100);
}

TEST(TEditTest, KeyDownClearsKeysAndKeyPressSwallowsBeforeTheEdit)
{
    EditForm f;
    f.edit->SetText("abc");
    f.edit->SetSelStart(1);
    std::vector<int> keysDown;
    std::vector<char16_t> charsSeen;
    // Setting the key to 0 swallows it, so Delete is seen here but removes nothing, with or
    // without Shift.
    f.edit->OnKeyDown = [&](int &key, Qt::KeyboardModifiers) {
        keysDown.push_back(key);
        if (key == Qt::Key_Delete)
            key = 0;
    };
    // Runs before the character reaches the edit: a null QChar drops it, and a changed one is
    // typed in place of the original.
    f.edit->OnKeyPress = [&](QChar &key) {
        charsSeen.push_back(key.unicode());
        if (key == u'x' || key.unicode() == 22) // x and Ctrl+V
            key = QChar();
        else if (key == u'r')
            key = u'R';
    };
    QTest::keyClick(f.edit, Qt::Key_Delete);
    QTest::keyClick(f.edit, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(f.edit->Text(), "abc");
    QTest::keyClick(f.edit, Qt::Key_X);
    EXPECT_EQ(f.edit->Text(), "abc");
    // The caret still stands after the "a", since the swallowed keys moved nothing, so the
    // replaced letter lands there and gives "aRbc".
    QTest::keyClick(f.edit, Qt::Key_R);
    EXPECT_EQ(f.edit->Text(), "aRbc");
    QTest::keyClick(f.edit, Qt::Key_Backspace);
    EXPECT_EQ(f.edit->Text(), "abc");
    QApplication::clipboard()->setText("zz");
    // Ctrl+V reaches the key press handler as character 22, and clearing it there stops the paste.
    QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.edit->Text(), "abc");
    QTest::keyClick(f.edit, Qt::Key_Left); // a caret key types nothing
    // Backspace arrives as 8 and Ctrl+V as 22. The two Delete presses leave no entry here, though
    // both are counted in keysDown below.
    EXPECT_EQ(charsSeen, (std::vector<char16_t> { u'x', u'r', 8, 22 }));
    EXPECT_EQ(std::count(keysDown.begin(), keysDown.end(), int(Qt::Key_Delete)), 2);
}

TEST(TEditTest, InputMethodTextGoesThroughKeyPress)
{
    EditForm f;
    f.edit->OnKeyPress = [](QChar &key) {
        if (key < u'0' || key > u'9')
            key = QChar();
    };
    QInputMethodEvent event;
    // One commit carries three characters, and each is put to the handler separately: the middle
    // one is dropped while both digits stay.
    event.setCommitString(QStringLiteral("1二3"));
    QApplication::sendEvent(f.edit, &event);
    EXPECT_EQ(f.edit->Text(), "13");
}

TEST(TEditTest, ReadOnlyEditSeesKeysButKeepsItsText)
{
    EditForm f;
    f.edit->SetText("0");
    f.edit->SetReadOnly(true);
    int presses = 0;
    // Read-only guards the text, not the events, so both typed digits must still be counted.
    f.edit->OnKeyPress = [&](QChar &) { ++presses; };
    QTest::keyClicks(f.edit, "12");
    EXPECT_EQ(f.edit->Text(), "0");
    EXPECT_EQ(presses, 2);
}

TEST(TButtonTest, EnterPressesTheDefaultButtonOnlyWhileEnabled)
{
    EditForm f;
    QSignalSpy okClicks(f.ok, &QAbstractButton::clicked);
    QSignalSpy otherClicks(f.other, &QAbstractButton::clicked);
    std::vector<char16_t> charsSeen;
    f.edit->OnKeyPress = [&](QChar &key) { charsSeen.push_back(key.unicode()); };

    QTest::keyClick(f.edit, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    EXPECT_TRUE(charsSeen.empty()); // the button took it before the edit's key press
    // Enter on the keypad, pressed in the spin edit, must reach the default button too.
    QTest::keyClick(f.spin, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(okClicks.count(), 2);
    // With Shift held, Enter is not a press of the default button, so the count stays at 2.
    QTest::keyClick(f.edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(okClicks.count(), 2);

    // Enter on another button presses that button.
    QTest::keyClick(f.other, Qt::Key_Return);
    EXPECT_EQ(otherClicks.count(), 1);
    EXPECT_EQ(okClicks.count(), 2);

    f.ok->setEnabled(false);
    QTest::keyClick(f.edit, Qt::Key_Return);
    QTest::keyClick(f.spin, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 2);
    // With Shift, or with the button disabled, the edit sees Enter itself.
    EXPECT_EQ(charsSeen, (std::vector<char16_t> { 13, 13 }));
}

TEST(TButtonTest, ModalResultIsSetBeforeTheClickHandlerRuns)
{
    TForm form;
    auto *exit = new TBitBtn(&form);
    exit->SetModalResult(mrNo);
    // A handler that never ran would leave -1 here and fail the last check.
    int32_t seenInHandler = -1;
    QObject::connect(exit, &QAbstractButton::clicked, &form, [&] {
        seenInHandler = form.ModalResult();
        // The form is still on screen while the handler runs, so it closes only after the handler
        // has returned.
        EXPECT_TRUE(form.isVisible());
    });
    // ShowModal does not return until the form is closed, so the click is queued first and fires
    // once the modal event loop is running.
    QTimer::singleShot(0, exit, &QAbstractButton::click);
    EXPECT_EQ(form.ShowModal(), mrNo);
    EXPECT_EQ(seenInHandler, mrNo);
}

TEST(TSpinEditTest, ShowsValuesOutsideItsRangeAsTheLimit)
{
    TForm form;
    auto *spin = new TSpinEdit(&form);
    spin->SetMinValue(0);
    spin->SetMaxValue(15);
    // 20 is above the maximum and reads back as 15; -3 below is under the minimum and reads back
    // as 0.
    spin->SetValue(20);
    EXPECT_EQ(spin->Value(), 15);
    spin->SetValue(-3);
    EXPECT_EQ(spin->Value(), 0);
}

} // namespace

TEST(TEditTest, PasswordCharIsTheOneShown)
{
    EditForm f;
    f.edit->SetPasswordChar(u'*');
    f.edit->SetText("secret");
    EXPECT_EQ(f.edit->echoMode(), QLineEdit::Password);
    QStyleOptionFrame option;
    option.initFrom(f.edit);
    // The edit draws whatever character its style names, so the style is asked with the edit
    // itself as the widget.
    EXPECT_EQ(f.edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, f.edit), int('*'));
    EXPECT_EQ(f.edit->Text(), "secret");
    // A null character turns hiding off again.
    f.edit->SetPasswordChar(QChar());
    EXPECT_EQ(f.edit->echoMode(), QLineEdit::Normal);
}

TEST(TEditTest, DroppedTextIsRefused)
{
    EditForm f;
    f.edit->SetText("00 00");
    QMimeData data;
    data.setText(QStringLiteral("GH"));
    // Delivered the way a drag from another window arrives: to the widget
    // under the cursor, which must take drops to see them.
    const QPoint at = f.edit->rect().center();
    // The enter event has to come first, because Qt passes a drop on to the widget that accepted
    // the drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.edit, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.edit, &drop);
    EXPECT_EQ(f.edit->Text(), "00 00");
    EXPECT_FALSE(f.edit->acceptDrops());
}

TEST(TBitBtnTest, GlyphKeepsItsSizeOnAScaledScreen)
{
    TForm form;
    auto *button = new TBitBtn(&form);
    QPixmap glyph(32, 32); // a 16 x 16 picture drawn for a screen at scale 2
    // 32 pixels at ratio 2 make 16 logical ones, which is the icon size expected below; the second
    // glyph has ratio 1 and keeps its 18.
    glyph.setDevicePixelRatio(2);
    button->SetGlyph(glyph);
    EXPECT_EQ(button->iconSize(), QSize(16, 16));
    button->SetGlyph(QPixmap(18, 18));
    EXPECT_EQ(button->iconSize(), QSize(18, 18));
}
