// The main window's twin in plain Qt Widgets, the fair anchor of the
// start-up figure: frameless, 446x285, the same skin pictures loaded and
// placed as the frame shows them in an active window (the grey ones
// loaded and hidden), each drawn by a plain widget with one drawPixmap
// as the frame draws it (a QLabel would scale a stretched one smoothly, a
// cost the window does not have), the system menu with its icons, the same controls
// (4 buttons, one hidden; 9 labels and the caption; 8 line edits; a spin
// box; the bevel) with the same colours and texts, drawn in the same CJK
// font, asked for by the name it is installed under. It knows nothing of
// the program: no settings, no key file, no libraries of ours. Ended at its
// first paint, like startup_probe.
//
//   same_window_probe [--design-font]
//
// --design-font asks for the font as the program's windows do, by their
// design name "宋体" mapped to the installed font through Qt's font
// substitution, to show what that way of asking costs.
#include "probe.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>

namespace {

// The font every text of the main window is drawn in on Debian.
const QString CjkFamily = QStringLiteral("WenQuanYi Zen Hei");
const QString DesignFamily = QStringLiteral("宋体");

// A skin picture: drawn as it is, or stretched over the widget, with one
// drawPixmap, as any plain widget paints a picture.
class Picture : public QWidget
{
public:
    Picture(QWidget *parent, const QPixmap &pixmap, bool stretch)
        : QWidget(parent)
        , m_pixmap(pixmap)
        , m_stretch(stretch)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (m_stretch)
            painter.drawPixmap(rect(), m_pixmap);
        else
            painter.drawPixmap(0, 0, m_pixmap);
    }

private:
    QPixmap m_pixmap;
    bool m_stretch = false;
};

QWidget *picture(QWidget *parent, const char *name, QRect bounds, bool stretch, bool visible = true)
{
    const QPixmap pixmap(QStringLiteral(":/skin/") + QLatin1String(name));
    auto *picture = new Picture(parent, pixmap, stretch);
    picture->setGeometry(stretch ? bounds : QRect(bounds.topLeft(), pixmap.size()));
    picture->setVisible(visible);
    return picture;
}

QWidget *panel(QWidget *parent, QRect bounds)
{
    auto *widget = new QWidget(parent);
    widget->setGeometry(bounds);
    widget->setAutoFillBackground(true);
    return widget;
}

QLabel *label(QWidget *parent, const QString &text, int x, int y)
{
    auto *label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton *button(QWidget *parent, const QString &text, QRect bounds)
{
    auto *button = new QPushButton(text, parent);
    button->setGeometry(bounds);
    return button;
}

QLineEdit *edit(QWidget *parent, const QString &text, int maxLength, QRect bounds)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setMaxLength(maxLength);
    edit->setGeometry(bounds);
    return edit;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool designFont = argc > 1 && qstrcmp(argv[1], "--design-font") == 0;
    if (designFont) {
        QFont::insertSubstitutions(DesignFamily, { CjkFamily, QStringLiteral("SimSun") });
        QFont::insertSubstitution(QStringLiteral("SimSun"), CjkFamily);
    }
    const QString family = designFont ? DesignFamily : CjkFamily;
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Varnel"));
    window.resize(446, 285);
    QFont font(family);
    font.setPixelSize(13);
    window.setFont(font);

    // The frame: title bar, borders and corners around the grey client area.
    QWidget *up = panel(&window, QRect(0, 0, 446, 50));
    QWidget *leftUp = panel(up, QRect(0, 0, 80, 50));
    picture(leftUp, "GrayLeftUp.bmp", QRect(40, 0, 40, 50), true, false);
    picture(leftUp, "LeftUp.bmp", QRect(0, 0, 40, 50), false);
    picture(leftUp, "LeftUp1.bmp", QRect(40, 0, 40, 50), false);
    picture(leftUp, "SysIcon.bmp", QRect(12, 6, 20, 20), false);
    QWidget *rightUp = panel(up, QRect(351, 0, 95, 50));
    picture(rightUp, "GrayRightUp.bmp", QRect(0, 0, 35, 50), true, false);
    picture(rightUp, "RightUp.bmp", QRect(35, 0, 60, 50), false);
    picture(rightUp, "RightUp1.bmp", QRect(0, 0, 35, 50), false);
    picture(rightUp, "RestoreButton.bmp", QRect(57, 5, 18, 18), false, false);
    picture(rightUp, "MaxButton.bmp", QRect(57, 5, 18, 18), false, false);
    picture(rightUp, "MinButton.bmp", QRect(37, 4, 18, 18), false, false);
    picture(rightUp, "CloseButton.bmp", QRect(74, 4, 18, 18), false);
    QWidget *upMid = panel(up, QRect(80, 0, 271, 50));
    picture(upMid, "GrayCaption.bmp", QRect(0, 1, 7, 50), true, false);
    picture(upMid, "Caption.bmp", QRect(0, 0, 271, 50), true)->setToolTip(QStringLiteral("按住我，可以移动窗体！"));
    QLabel *caption = label(upMid, QStringLiteral("Varnel"), 0, 10);
    QFont captionFont(family);
    captionFont.setPixelSize(12);
    caption->setFont(captionFont);
    QPalette captionPalette = caption->palette();
    captionPalette.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(captionPalette);
    caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    caption->setGeometry(0, 10, 271, caption->height());
    picture(panel(&window, QRect(0, 50, 10, 225)), "Left.bmp", QRect(0, 0, 10, 225), true);
    picture(panel(&window, QRect(434, 50, 12, 225)), "Right.bmp", QRect(-3, 0, 15, 225), true);
    QWidget *down = panel(&window, QRect(0, 275, 446, 10));
    picture(down, "LeftDown.bmp", QRect(0, 0, 10, 10), false);
    picture(down, "RightDown.bmp", QRect(436, 0, 10, 10), false);
    picture(down, "DownMin.bmp", QRect(10, 0, 426, 10), true);
    QWidget *client = panel(&window, QRect(10, 50, 424, 225));
    QPalette clientPalette = client->palette();
    clientPalette.setColor(QPalette::Window, QColor(0xCF, 0xCF, 0xCF));
    client->setPalette(clientPalette);

    QMenu systemMenu(&window);
    for (const auto &[text, icon] : { std::pair { "恢复&R)", "MenuRestore.png" }, { "移动(&M)", nullptr },
             { "大小(&S)", nullptr }, { "最小化(&N)", "MenuMin.png" }, { "最大化(&X)", "MenuMax.png" }, { "", nullptr },
             { "关闭(&C)", "MenuClose.png" } }) {
        QAction *action = systemMenu.addAction(QString::fromUtf8(text));
        if (icon)
            action->setIcon(QIcon(QPixmap(QStringLiteral(":/skin/") + QLatin1String(icon))));
        action->setSeparator(!*text);
    }

    // The controls of the main window.
    button(client, QStringLiteral("设置通讯口"), QRect(8, 8, 105, 25));
    button(client, QStringLiteral("打开通讯口"), QRect(121, 8, 105, 25));
    QFrame bevel(client);
    bevel.setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel.setGeometry(8, 40, 322, 178);
    QPushButton *write = button(client, QStringLiteral("写卡"), QRect(263, 191, 60, 25));
    write->setEnabled(false);
    write->setDefault(true);
    button(client, QStringLiteral("调入密码文件"), QRect(234, 8, 105, 25))->hide();

    QFont fieldFont(family);
    fieldFont.setPixelSize(13);
    QSpinBox sector(client);
    sector.setRange(0, 15);
    sector.setGeometry(90, 49, 39, 21);
    QPalette blue = sector.palette();
    blue.setColor(QPalette::Text, Qt::blue);
    sector.setFont(fieldFont);
    sector.setPalette(blue);
    const std::pair<const char *, int> fields[]
        = { { "01", 2 }, { "00 00", 5 }, { "FF FF FF", 8 }, { "FF FF FF FF", 11 }, { "FF", 2 }, { "AA", 2 } };
    for (int row = 1; row <= 6; ++row) {
        QLineEdit *field = edit(client, QString::fromLatin1(fields[row - 1].first), fields[row - 1].second,
            QRect(90, 49 + row * 24, 169, 21));
        field->setFont(fieldFont);
        field->setPalette(blue);
    }
    const char *captions[] = { "扇区号   ", "版本号", "单位编码 ", "卡号", "个人身份码", "附属代码", "功能属性" };
    for (int row = 0; row < 7; ++row)
        label(client, QString::fromUtf8(captions[row]), 18, 53 + row * 24);
    label(client, QStringLiteral("10进制"), 338, 53);
    label(client, QStringLiteral("16进制"), 338, 101);
    QLineEdit *hex = edit(client, QStringLiteral("0"), 8, QRect(338, 121, 82, 21));
    hex->setReadOnly(true);
    QPalette grey = hex->palette();
    grey.setColor(QPalette::Base, QColor(212, 208, 200));
    hex->setPalette(grey);
    hex->setToolTip(QStringLiteral("只能输入'0'~'9','a'~'f','A'~'F'!"));
    edit(client, QStringLiteral("0"), 10, QRect(338, 73, 82, 21))->setToolTip(QStringLiteral("只能输入'0'~'9'!"));

    window.move(window.screen()->availableGeometry().center() - window.rect().center());
    FirstPaintQuits probe(&window);
    window.show();
    return app.exec();
}
