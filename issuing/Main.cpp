#include "issuing/Main.h"

#include "issuing/CardFields.h"
#include "issuing/CardIssuing.h"
#include "issuing/HeldInput.h"
#include "issuing/KeyFile.h"
#include "issuing/PortFailure.h"
#include "journal/Journal.h"
#include "platform/core/AnsiString.h"
#include "platform/core/Dialogs.h"
#include "platform/core/SysUtils.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Spin.h"
#include "platform/widgets/StdCtrls.h"
#include "search/SearchReader.h"
#include "shared/sharefun.h"
#include "shared/sharevar.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>

TFrmMain *FrmMain = nullptr;

namespace {

const QString PortClosedCaption = QStringLiteral("打开通讯口");
const QString PortOpenCaption = QStringLiteral("关闭通讯口");

constexpr char16_t Backspace = 8;

bool isDecimalDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

TLabel *newLabel(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *label = new TLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->SetCaption(caption);
    label->move(left, top);
    return label;
}

TButton *newButton(TButton *button, const char *name, const QString &caption, QRect bounds)
{
    button->setObjectName(QLatin1String(name));
    button->SetCaption(caption);
    button->setGeometry(bounds);
    return button;
}

// A command of a card field's edit menu, done the field's way: its layout
// stays whatever is cut or pasted.
void cardFieldCommand(TEdit *field, TEditCommand command)
{
    const QString text = field->Text();
    std::optional<TFieldEdit> edit;
    if (command == TEditCommand::Paste) {
        edit = PasteIntoField(text, field->SelStart(), field->SelLength(), QGuiApplication::clipboard()->text());
    } else {
        if (command == TEditCommand::Cut)
            field->copy();
        edit = ClearFieldSelection(text, field->SelStart(), field->SelLength());
    }
    if (!edit)
        return;
    if (edit->Text != text)
        field->SetText(edit->Text);
    field->SetSelStart(edit->Caret);
}

// The X11 selection pasted with the middle button goes into an edit as it
// is, past the card field's own rules; a card field takes no such paste.
class TNoMiddlePaste : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

TEdit *newEdit(QWidget *parent, const char *name, const QString &text, int maxLength, QRect bounds)
{
    auto *edit = new TEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->SetMaxLength(maxLength);
    edit->SetText(text);
    edit->setGeometry(bounds);
    return edit;
}

} // namespace

TFrmMain::TFrmMain(const TProgramContext &context, QWidget *owner)
    : TMyForm(owner)
    , m_context(context)
    , m_issuing(context.Devices)
{
    setObjectName(QStringLiteral("FrmMain"));
    SetCaption(QStringLiteral("Varnel"));
    SetClientSize(446, 285);
    SetPosition(TPosition::poScreenCenter);

    QWidget *client = palClient;
    // Created in tab order; the labels and the bevel take no focus.
    BitBtn4 = static_cast<TBitBtn *>(
        newButton(new TBitBtn(client), "BitBtn4", QStringLiteral("设置通讯口"), QRect(8, 8, 105, 25)));
    Button1 = newButton(new TButton(client), "Button1", PortClosedCaption, QRect(121, 8, 105, 25));

    Bevel1 = new TBevel(client);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->SetShape(TBevelShape::bsBox);
    Bevel1->SetStyle(TBevelStyle::bsLowered);
    Bevel1->setGeometry(8, 40, 322, 178);

    // The seven rows inside the bevel: label left, field in one column.
    constexpr int labelLeft = 18, fieldLeft = 90, fieldWidth = 169, rowTop = 49, rowStep = 24;
    auto rowY = [](int row) { return rowTop + row * rowStep; };
    btn_write = newButton(new TButton(client), "btn_write", QStringLiteral("写卡"),
        QRect(fieldLeft + fieldWidth + 4, rowY(6) - 2, 60, 25));
    btn_write->setEnabled(false);
    btn_write->SetDefault(true);

    SpinEdit1 = new TSpinEdit(client);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->SetMinValue(0);
    SpinEdit1->SetMaxValue(15);
    SpinEdit1->SetValue(0);
    SpinEdit1->setGeometry(fieldLeft, rowY(0), 39, 21);

    Edit2 = newEdit(client, "Edit2", QStringLiteral("01"), 2, QRect(fieldLeft, rowY(1), fieldWidth, 21));
    Edit3 = newEdit(client, "Edit3", QStringLiteral("00 00"), 5, QRect(fieldLeft, rowY(2), fieldWidth, 21));
    Edit4 = newEdit(client, "Edit4", QStringLiteral("FF FF FF"), 8, QRect(fieldLeft, rowY(3), fieldWidth, 21));
    Edit5 = newEdit(client, "Edit5", QStringLiteral("FF FF FF FF"), 11, QRect(fieldLeft, rowY(4), fieldWidth, 21));
    Edit6 = newEdit(client, "Edit6", QStringLiteral("FF"), 2, QRect(fieldLeft, rowY(5), fieldWidth, 21));
    Edit7 = newEdit(client, "Edit7", QStringLiteral("AA"), 2, QRect(fieldLeft, rowY(6), fieldWidth, 21));

    Label1 = newLabel(client, "Label1", QStringLiteral("扇区号   "), labelLeft, rowY(0) + 4);
    Label2 = newLabel(client, "Label2", QStringLiteral("版本号"), labelLeft, rowY(1) + 4);
    Label3 = newLabel(client, "Label3", QStringLiteral("单位编码 "), labelLeft, rowY(2) + 4);
    Label4 = newLabel(client, "Label4", QStringLiteral("卡号"), labelLeft, rowY(3) + 4);
    Label5 = newLabel(client, "Label5", QStringLiteral("个人身份码"), labelLeft, rowY(4) + 4);
    Label6 = newLabel(client, "Label6", QStringLiteral("附属代码"), labelLeft, rowY(5) + 4);
    Label7 = newLabel(client, "Label7", QStringLiteral("功能属性"), labelLeft, rowY(6) + 4);

    // The number converter, right of the bevel.
    constexpr int converterLeft = 338;
    Label8 = newLabel(client, "Label8", QStringLiteral("10进制"), converterLeft, rowY(0) + 4);
    Label9 = newLabel(client, "Label9", QStringLiteral("16进制"), converterLeft, rowY(2) + 4);
    Edit8 = newEdit(client, "Edit8", QStringLiteral("0"), 8, QRect(converterLeft, rowY(3), 82, 21));
    Edit8->SetReadOnly(true);
    Edit8->SetColor(clScrollBar());
    Edit8->SetHint(QStringLiteral("只能输入'0'~'9','a'~'f','A'~'F'!"));
    Edit1 = newEdit(client, "Edit1", QStringLiteral("0"), 10, QRect(converterLeft, rowY(1), 82, 21));
    Edit1->SetHint(QStringLiteral("只能输入'0'~'9'!"));

    Button2 = newButton(new TButton(client), "Button2", QStringLiteral("调入密码文件"), QRect(234, 8, 105, 25));
    Button2->setVisible(false);

    QWidget *const tabOrder[]
        = { BitBtn4, Button1, btn_write, SpinEdit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit1, Button2 };
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // The card fields: blue 宋体, upper case, overwrite editing.
    QFont fieldFont(InstalledFamily(QStringLiteral("宋体")));
    fieldFont.setPixelSize(13);
    QPalette bluePalette = SpinEdit1->palette();
    bluePalette.setColor(QPalette::Text, Qt::blue);
    SpinEdit1->setFont(fieldFont);
    SpinEdit1->setPalette(bluePalette);
    auto *noMiddlePaste = new TNoMiddlePaste(this);
    for (TEdit *field : { Edit2, Edit3, Edit4, Edit5, Edit6, Edit7 }) {
        field->installEventFilter(noMiddlePaste);
        field->setFont(fieldFont);
        QPalette pal = field->palette();
        pal.setColor(QPalette::Text, Qt::blue);
        field->setPalette(pal);
        field->SetCharCase(TEditCharCase::ecUpperCase);
        field->OnKeyDown = [this, field](int &key, Qt::KeyboardModifiers shift) { Edit1KeyDown(field, key, shift); };
        field->OnKeyPress = [this, field](QChar &key) { Edit10KeyPress(field, key); };
        field->OnEditCommand = [field](TEditCommand command) { cardFieldCommand(field, command); };
    }
    Edit1->OnKeyPress = [this](QChar &key) { Edit1KeyPress(Edit1, key); };
    Edit1->OnChange = [this] { Edit1Change(Edit1); };
    Edit8->OnKeyPress = [this](QChar &key) { Edit8KeyPress(Edit8, key); };

    connect(BitBtn4, &QAbstractButton::clicked, this, [this] { BitBtn4Click(BitBtn4); });
    connect(Button1, &QAbstractButton::clicked, this, [this] { Button1Click(Button1); });
    connect(btn_write, &QAbstractButton::clicked, this, [this] { btn_writeClick(btn_write); });
    connect(Button2, &QAbstractButton::clicked, this, [this] { Button2Click(Button2); });
    addMenuEntries();
}

void TFrmMain::FormShow()
{
    TMyForm::FormShow();
    for (TEdit *field : { Edit2, Edit3, Edit4, Edit5, Edit6, Edit7 })
        field->setEnabled(true);
    Button2Click(Button2);
}

void TFrmMain::BitBtn4Click(QObject *Sender)
{
    Q_UNUSED(Sender);
    // Not while the port is being opened: the search probes the same ports.
    if (Busy())
        return;
    // A new dialog for each opening; it frees itself when it closes.
    FrmSearchReader = NewForm<TFrmSearchReader>(this);
    FrmSearchReader->ShowModal();
}

void TFrmMain::Button1Click(QObject *Sender)
{
    Q_UNUSED(Sender);
    // The port stays open while a card on it is under way.
    if (Busy())
        return;
    if (Button1->Caption() == PortClosedCaption) {
        // A search worker may still be finishing its last probe on the
        // reader; it must be done before the port is opened here.
        WaitForSearchWorker();
        if (m_context.Reader.ReaderHandle > 0)
            return;
        // A reader that is slow to answer (pcscd, say) keeps the window
        // painted; what is typed meanwhile waits for the port.
        auto handle = std::make_shared<int32_t>(0);
        m_busyCursor.emplace();
        m_held.emplace();
        m_task.Start([this, handle, port = int32_t(m_context.Reader.CommPort),
                         baud = int32_t(m_context.Reader.Baud)] { *handle = m_issuing.OpenReader(port, baud); },
            [this, handle] {
                m_held.reset();
                m_busyCursor.reset();
                m_context.Reader.ReaderHandle = *handle;
                if (*handle > 0) {
                    BitBtn4->setEnabled(false);
                    btn_write->setEnabled(true);
                    Button1->SetCaption(PortOpenCaption);
                } else {
                    m_context.Reader.ReaderHandle = 0;
                    MsgError(this, PortOpenFailureText(*handle));
                }
                updateMenuEntries();
                emit Idle();
            });
    } else {
        closePort();
    }
}

void TFrmMain::closePort(std::function<void()> after)
{
    m_held.emplace();
    m_task.Start([this, handle = int32_t(m_context.Reader.ReaderHandle)] { m_issuing.CloseReader(handle); },
        [this, after = std::move(after)] {
            m_held.reset();
            m_context.Reader.ReaderHandle = 0;
            Button1->setEnabled(true);
            btn_write->setEnabled(false);
            BitBtn4->setEnabled(true);
            Button1->SetCaption(PortClosedCaption);
            updateMenuEntries();
            if (after)
                after();
            emit Idle();
        });
}

void TFrmMain::btn_writeClick(QObject *Sender)
{
    Q_UNUSED(Sender);
    // Enter pressed again while a card is under way is no second card.
    if (Busy())
        return;
    const std::array<QByteArray, CardFieldCount> texts { ToAnsi(Edit2->Text()), ToAnsi(Edit3->Text()),
        ToAnsi(Edit4->Text()), ToAnsi(Edit5->Text()), ToAnsi(Edit6->Text()), ToAnsi(Edit7->Text()) };
    const TCardPacking packing = PackCardFields(texts);
    if (packing.Status == TCardPackStatus::EmptyField)
        return;
    if (packing.Status != TCardPackStatus::Ok) {
        // Only cutting or pasting spoils a field; say which one, and nothing
        // goes to the reader.
        MsgError(this, CardFieldRefusal(packing));
        std::array<TEdit *, CardFieldCount> { Edit2, Edit3, Edit4, Edit5, Edit6, Edit7 }[packing.Field]->setFocus();
        return;
    }
    const TCardData &card = packing.Card;
    TIssueRequest request;
    request.Card = card;
    request.ReaderHandle = m_context.Reader.ReaderHandle;
    request.Port = m_context.Reader.CommPort;
    request.Sector = JournalSector;
    // The card's result is recorded while the operator reads its box.
    request.RecordLater = true;
    TBoundedJournal *const journal = m_context.Journal.Journal();
    // The card is issued on the task's worker, the window's thread free
    // meanwhile: the window stays painted and says it is busy; what the
    // operator types or clicks meanwhile waits for the card's box, as on a
    // window frozen by its write. The questions are the operator's turn.
    auto outcome = std::make_shared<TIssueOutcome>();
    m_busyCursor.emplace();
    m_held.emplace();
    m_task.Start(
        [this, request, journal, outcome] {
            *outcome = m_issuing.Issue(request, journal, [this](const TIssueQuestion &question) {
                return m_task.AskWindow([this, text = question.Text] {
                    TBusyCursor::TPause asking;
                    THeldInput::TPause answering(*m_held);
                    return MsgConfirmDefaultNo(this, text) == IDYES;
                });
            });
        },
        [this, outcome, cardNumber = card.CardNo] { issued(*outcome, cardNumber); });
    updateMenuEntries();
}

void TFrmMain::issued(const TIssueOutcome &outcome, int32_t cardNumber)
{
    m_held.reset();
    m_busyCursor.reset();
    // The entries an attempt made meanwhile found disabled work again.
    updateMenuEntries();
    switch (outcome.Result) {
    case TIssueResult::Written:
        MsgHint(this, QStringLiteral("发管理卡成功！"));
        break;
    case TIssueResult::WriteFailed:
        MsgError(this, QStringLiteral("写卡失败！"));
        break;
    case TIssueResult::Unknown:
        MsgError(this, UnknownWriteText(cardNumber));
        break;
    case TIssueResult::NoCard:
        MsgError(this, QStringLiteral("没找到IC卡！！"));
        break;
    case TIssueResult::Unchecked:
    case TIssueResult::JournalRefused:
    case TIssueResult::ReaderSilent:
        MsgError(this, outcome.Message);
        break;
    case TIssueResult::Declined:
    case TIssueResult::Busy:
        break;
    }
    const bool advance = outcome.Result == TIssueResult::Written && m_context.Journal.Settings().AutoAdvance;
    if (!outcome.RecordPending) {
        recorded(outcome.Unrecorded, advance, cardNumber);
        return;
    }
    auto unrecorded = std::make_shared<QString>();
    m_busyCursor.emplace();
    m_held.emplace();
    m_task.Start([this, unrecorded] { *unrecorded = m_issuing.WaitForRecord(); },
        [this, unrecorded, advance, cardNumber] {
            m_held.reset();
            m_busyCursor.reset();
            recorded(*unrecorded, advance, cardNumber);
        });
}

void TFrmMain::recorded(const QString &unrecorded, bool advance, int32_t cardNumber)
{
    updateMenuEntries();
    if (!unrecorded.isEmpty())
        MsgError(this, unrecorded);
    if (advance)
        if (const auto next = NextCardNumberText(cardNumber))
            Edit4->SetText(*next);
    emit Idle();
}

void TFrmMain::closeEvent(QCloseEvent *event)
{
    // The card under way ends first: its steps refer to this window.
    if (Busy()) {
        event->ignore();
        return;
    }
    TMyForm::closeEvent(event);
}

void TFrmMain::Button2Click(QObject *Sender)
{
    Q_UNUSED(Sender);
    const QString path = AppPath + (AppPath.endsWith(u'/') ? "" : "/") + QLatin1String(KeyFileName);
    if (!QFileInfo(path).isFile()) {
        MsgError(this, QStringLiteral("指定的列表文件不存在！"));
        return;
    }
    // From here on every setting of the run is read from and written to the key file.
    ActiveIniFile = path;
    const int32_t sector = VarToInt(ReadIniValue(ivkText, QStringLiteral("CUSTOMERINF"), QStringLiteral("SECNUM")));
    SpinEdit1->SetValue(sector);
    const QString entry = KeyEntryName(sector);
    const auto cipher = KeyBlockFromHex(ToAnsi(VarToStr(ReadIniValue(ivkText, QStringLiteral("CUSTOMERKEY"), entry))));
    if (!cipher) {
        // Without its 16 digits there is no key to hand on: the card library
        // is left without one rather than given a made-up key.
        MsgError(this, QStringLiteral("密码文件中%1的密钥不足16位十六进制数字！").arg(entry));
        return;
    }
    std::array<uint8_t, 8> cipherBlock = *cipher;
    std::array<uint8_t, 8> plainBlock {};
    std::array<uint8_t, 8> desKey = DesKey;
    m_context.Devices.Des_Decrypt(plainBlock.data(), cipherBlock.data(), desKey.data());
    rfic::SectorPin pin = PinFromPlainBlock(sector, plainBlock);
    m_context.Devices.SetPin(pin.Sector, pin.Byte1, pin.Byte2, pin.Digits.data());
    JournalSector = pin.Sector;
}

void TFrmMain::Edit10KeyPress(QObject *Sender, QChar &Key)
{
    auto *field = qobject_cast<TEdit *>(Sender);
    const auto edit = OverwriteFieldKey(field->Text(), field->SelStart(), Key);
    // The field never does its own editing.
    Key = QChar();
    if (!edit)
        return;
    if (edit->Text != field->Text())
        field->SetText(edit->Text);
    field->SetSelStart(edit->Caret);
}

void TFrmMain::Edit1KeyDown(QObject *Sender, int &Key, Qt::KeyboardModifiers Shift)
{
    Q_UNUSED(Sender);
    if (!CardFieldKeyGoesOn(Key, Shift))
        Key = 0;
}

void TFrmMain::Edit1KeyPress(QObject *Sender, QChar &Key)
{
    Q_UNUSED(Sender);
    if (Key != QChar(Backspace) && !isDecimalDigit(Key))
        Key = QChar();
}

void TFrmMain::Edit1Change(QObject *Sender)
{
    Q_UNUSED(Sender);
    if (Edit1->Text().isEmpty())
        Edit1->SetText(QStringLiteral("0"));
    if (Edit1->Text() == u"0")
        Edit1->SelectAll();
    if (!Edit1->Focused())
        return;
    if (const auto value = DecimalToInt32(Edit1->Text()))
        Edit8->SetText(EvenHexDigits(*value));
    else
        MsgError(this, QStringLiteral("数值太大，无法转换！"));
}

void TFrmMain::Edit8KeyPress(QObject *Sender, QChar &Key)
{
    Q_UNUSED(Sender);
    const bool hexLetter = (Key >= u'A' && Key <= u'F') || (Key >= u'a' && Key <= u'f');
    if (Key != QChar(Backspace) && !isDecimalDigit(Key) && !hexLetter)
        Key = QChar();
}
