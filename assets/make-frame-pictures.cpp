// Draws the pictures of the skinned window frame into a folder:
//
//     make-frame-pictures <folder>
//
// The frame is a graphite bezel around a recessed light-grey client area; the
// title sits on a glass plate in the top strip, blue while the window is
// active and grey while it is not. The plate begins and ends with rounded
// caps in the pieces beside the corners, so the active pieces and their grey
// twins share every edge with the corner pieces that both looks show.
// Title-bar pictures are 24-bit bitmaps; the four menu pictures are PNGs with
// transparency so that they sit on any menu colour.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// Bezel colours.
const QColor outerLine(0x14, 0x1a, 0x21);
const QColor outerLight(0x66, 0x73, 0x82);
const QColor outerShadow(0x23, 0x2a, 0x33);
const QColor bezelTop(0x4a, 0x56, 0x63);
const QColor bezel(0x2b, 0x33, 0x3d);
const QColor recessLight(0x5a, 0x65, 0x72);
const QColor recessDark(0x12, 0x17, 0x1d);

// The title strip is 50 rows high; the plate spans rows 3 to 28.
constexpr int stripHeight = 50;
constexpr double plateTop = 3.5;
constexpr double plateBottom = 28.5;
constexpr double plateRadius = 6.0;

struct TPlateLook
{
    QColor outline, glossTop, glossBottom, glassTop, glassBottom, rim;
};
const TPlateLook activePlate { QColor(0x0c, 0x33, 0x66), QColor(0x74, 0xb4, 0xf2), QColor(0x3f, 0x89, 0xdd),
    QColor(0x1d, 0x66, 0xc6), QColor(0x38, 0x8e, 0xe8), QColor(0xa8, 0xd4, 0xff) };
const TPlateLook inactivePlate { QColor(0x45, 0x4b, 0x53), QColor(0xb2, 0xb8, 0xbf), QColor(0x94, 0x9b, 0xa4),
    QColor(0x78, 0x80, 0x89), QColor(0x89, 0x91, 0x9a), QColor(0xcc, 0xd1, 0xd6) };

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The bezel of the top strip at row y, away from any edge line.
QColor stripBezel(int y)
{
    if (y >= stripHeight - 3)
        return bezel;
    return mix(bezelTop, bezel, double(y - 2) / (stripHeight - 5));
}

QImage opaque(int w, int h)
{
    return QImage(w, h, QImage::Format_RGB32);
}

// Fills a piece of the top strip. The piece starts at column x0 of the
// window, which is `windowWidth` wide, so that the outer edge lines and the
// recess edge above the client area land where the side borders continue
// them (left border 10 wide, right border 12 wide). A windowWidth of 0 means
// the piece lies between the corners and has neither side.
QImage stripPiece(int w, int x0, int windowWidth)
{
    QImage img = opaque(w, stripHeight);
    for (int y = 0; y < stripHeight; ++y)
        for (int x = 0; x < w; ++x) {
            const int wx = x0 + x;
            const bool leftEdge = windowWidth > 0 && wx < 10;
            const bool rightEdge = windowWidth > 0 && wx >= windowWidth - 12;
            QColor c = stripBezel(y);
            // Recess above the client area: a lit line over a dark one.
            if (y == stripHeight - 1)
                c = recessDark;
            else if (y == stripHeight - 2)
                c = recessLight;
            if (leftEdge) {
                if (wx < 8 && y >= stripHeight - 2)
                    c = bezel;
                else if (wx == 8 && y >= stripHeight - 2)
                    c = recessLight;
                else if (wx == 9 && y == stripHeight - 1)
                    c = recessDark;
            }
            if (rightEdge) {
                const int rx = wx - (windowWidth - 12); // 0 next to the client area
                if (rx > 1 && y >= stripHeight - 2)
                    c = bezel;
                else if (rx == 1 && y >= stripHeight - 2)
                    c = recessLight;
                else if (rx == 0 && y == stripHeight - 1)
                    c = recessDark;
            }
            // Outer edge: light along top and left, shadow along the right.
            if (y == 1 || (windowWidth > 0 && wx == 1 && y > 0))
                c = outerLight;
            if (windowWidth > 0 && wx == windowWidth - 2 && y > 0)
                c = outerShadow;
            if (y == 0 || (windowWidth > 0 && (wx == 0 || wx == windowWidth - 1)))
                c = outerLine;
            img.setPixelColor(x, y, c);
        }
    return img;
}

// Draws the title plate over a strip piece; `left` and `right` are the plate's
// ends in the piece's coordinates (beyond the piece where the plate goes on).
void drawPlate(QImage &img, double left, double right, const TPlateLook &look)
{
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(left, plateTop, right - left, plateBottom - plateTop), plateRadius, plateRadius);
    QLinearGradient glass(0, plateTop, 0, plateBottom);
    glass.setColorAt(0.0, look.glossTop);
    glass.setColorAt(0.47, look.glossBottom);
    glass.setColorAt(0.53, look.glassTop);
    glass.setColorAt(1.0, look.glassBottom);
    p.setPen(QPen(look.outline, 1.0));
    p.setBrush(glass);
    p.drawPath(plate);
    // A thin rim of light just inside the top edge.
    p.setBrush(Qt::NoBrush);
    QColor rim = look.rim;
    rim.setAlphaF(0.7f);
    p.setPen(QPen(rim, 1.0));
    p.setClipPath(plate);
    QPainterPath inner;
    inner.addRoundedRect(
        QRectF(left + 1, plateTop + 1, right - left - 2, plateBottom - plateTop - 2), plateRadius - 1, plateRadius - 1);
    p.drawPath(inner);
    p.setClipping(false);
    p.setPen(QPen(look.outline, 1.0));
    p.drawPath(plate);
}

// A piece of a side border or the bottom strip: one profile across the border,
// from the client side outwards.
QImage leftBorder()
{
    QImage img = opaque(10, 1);
    const QColor cols[10]
        = { outerLine, outerLight, bezel, bezel, bezel, bezel, bezel, bezel, recessLight, recessDark };
    for (int x = 0; x < 10; ++x)
        img.setPixelColor(x, 0, cols[x]);
    return img;
}

QImage rightBorder()
{
    // 15 wide, of which the 3 leftmost columns are never shown.
    QImage img = opaque(15, 1);
    for (int x = 0; x < 15; ++x) {
        QColor c = bezel;
        if (x == 3)
            c = recessDark;
        else if (x == 4)
            c = recessLight;
        else if (x == 13)
            c = outerShadow;
        else if (x == 14)
            c = outerLine;
        img.setPixelColor(x, 0, c);
    }
    return img;
}

QColor bottomRow(int y)
{
    switch (y) {
    case 0:
        return recessDark;
    case 1:
        return recessLight;
    case 8:
        return outerShadow;
    case 9:
        return outerLine;
    default:
        return bezel;
    }
}

QImage bottomStrip()
{
    QImage img = opaque(1, 10);
    for (int y = 0; y < 10; ++y)
        img.setPixelColor(0, y, bottomRow(y));
    return img;
}

QImage leftDownCorner()
{
    QImage img = opaque(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            QColor c = bezel;
            if (x == 9 && y == 0)
                c = recessDark;
            else if ((x == 8 && y <= 1) || (x == 9 && y == 1))
                c = recessLight;
            if (y == 8 && x > 0)
                c = outerShadow;
            if (x == 1 && y < 8)
                c = outerLight;
            if (x == 0 || y == 9)
                c = outerLine;
            img.setPixelColor(x, y, c);
        }
    return img;
}

QImage rightDownCorner()
{
    QImage img = opaque(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            QColor c = bezel;
            if (x == 8 || y == 8)
                c = outerShadow;
            if (x == 9 || y == 9)
                c = outerLine;
            img.setPixelColor(x, y, c);
        }
    return img;
}

// A title button at (x0, y0) of the strip, drawn on the bezel behind it.
QImage button(int y0, const QColor &top, const QColor &bottom, const QColor &outline,
    const std::function<void(QPainter &)> &glyph)
{
    QImage img = opaque(18, 18);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 18; ++x)
            img.setPixelColor(x, y, stripBezel(y0 + y));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 1, 0, 17);
    face.setColorAt(0.0, top);
    face.setColorAt(0.5, mix(top, bottom, 0.6));
    face.setColorAt(0.51, bottom);
    face.setColorAt(1.0, mix(bottom, top, 0.35));
    p.setPen(QPen(outline, 1.0));
    p.setBrush(face);
    p.drawRoundedRect(QRectF(1.5, 1.5, 15, 15), 3.5, 3.5);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2.5, 2.5, 13, 13), 2.5, 2.5);
    glyph(p);
    return img;
}

void closeGlyph(QPainter &p, double lo, double hi, const QColor &color, double width)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(lo, lo), QPointF(hi, hi));
    p.drawLine(QPointF(hi, lo), QPointF(lo, hi));
}

void minGlyph(QPainter &p, double left, double right, double y, const QColor &color, double width)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(left, y), QPointF(right, y));
}

void maxGlyph(QPainter &p, QRectF box, const QColor &color)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, 1.0));
    p.drawRect(box);
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(box.left(), box.top() + 1), QPointF(box.right(), box.top() + 1));
}

void restoreGlyph(QPainter &p, QRectF back, QRectF front, const QColor &color, const QColor &fill)
{
    maxGlyph(p, back, color);
    p.fillRect(front.adjusted(-0.5, -0.5, 0.5, 0.5), fill);
    maxGlyph(p, front, color);
}

// The system icon: a contactless card with its chip and the reader's waves.
QImage sysIcon()
{
    QImage img = opaque(20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            img.setPixelColor(x, y, stripBezel(6 + y));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient card(0, 4, 0, 17);
    card.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    card.setColorAt(1.0, QColor(0xc4, 0xd3, 0xe4));
    p.setPen(QPen(QColor(0x0f, 0x14, 0x1a), 1.0));
    p.setBrush(card);
    p.drawRoundedRect(QRectF(1.5, 4.5, 15, 11), 2, 2);
    QLinearGradient chip(0, 7, 0, 12);
    chip.setColorAt(0.0, QColor(0xf6, 0xd8, 0x7a));
    chip.setColorAt(1.0, QColor(0xc8, 0x98, 0x2c));
    p.setPen(QPen(QColor(0x7a, 0x5a, 0x14), 1.0));
    p.setBrush(chip);
    p.drawRoundedRect(QRectF(3.5, 7.5, 5, 4), 1, 1);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x1d, 0x6c, 0xd0), 1.3, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        const double r = 2.0 + 2.2 * i;
        p.drawArc(QRectF(11 - r, 10 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
    return img;
}

QImage menuPicture(const std::function<void(QPainter &)> &glyph)
{
    QImage img(15, 15, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    glyph(p);
    return img;
}

bool save(const QDir &dir, const char *name, const QImage &img)
{
    const QString path = dir.filePath(QLatin1String(name));
    const bool bitmap = path.endsWith(QLatin1String(".bmp"));
    const QImage out = bitmap ? img.convertToFormat(QImage::Format_RGB888) : img;
    if (!out.save(path)) {
        std::fprintf(stderr, "make-frame-pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-frame-pictures <folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists()) {
        std::fprintf(stderr, "make-frame-pictures: no folder %s\n", argv[1]);
        return 2;
    }

    // The corner pieces are drawn for a window of any width: only their own
    // sides matter, so a width that puts the right corner at 35..95 of a
    // 95-wide right panel is enough.
    constexpr int w = 1000;
    QImage leftUp = stripPiece(40, 0, w);
    QImage leftUp1 = stripPiece(40, 40, w);
    drawPlate(leftUp1, 4.5, 60, activePlate);
    QImage grayLeftUp = stripPiece(40, 40, w);
    drawPlate(grayLeftUp, 4.5, 60, inactivePlate);
    QImage rightUp = stripPiece(60, w - 60, w);
    QImage rightUp1 = stripPiece(35, w - 95, w);
    drawPlate(rightUp1, -30, 30.5, activePlate);
    QImage grayRightUp = stripPiece(35, w - 95, w);
    drawPlate(grayRightUp, -30, 30.5, inactivePlate);
    QImage caption = stripPiece(4, 200, 0);
    drawPlate(caption, -20, 24, activePlate);
    QImage grayCaption = stripPiece(7, 200, 0);
    drawPlate(grayCaption, -20, 27, inactivePlate);

    const QColor glyphLight(0xf4, 0xf7, 0xfb);
    const QColor steelTop(0x7d, 0x8b, 0x9b), steelBottom(0x4e, 0x5a, 0x68), steelLine(0x10, 0x15, 0x1b);
    const QColor steelFace(0x5f, 0x6b, 0x79);
    const QImage closeButton = button(4, QColor(0xf0, 0x7b, 0x6c), QColor(0xc0, 0x35, 0x2a), QColor(0x5a, 0x12, 0x0d),
        [&](QPainter &p) { closeGlyph(p, 6, 12, glyphLight, 1.8); });
    const QImage minButton = button(
        4, steelTop, steelBottom, steelLine, [&](QPainter &p) { minGlyph(p, 5.5, 12.5, 12, glyphLight, 2.0); });
    const QImage maxButton = button(
        4, steelTop, steelBottom, steelLine, [&](QPainter &p) { maxGlyph(p, QRectF(5.5, 5.5, 7, 7), glyphLight); });
    const QImage restoreButton = button(4, steelTop, steelBottom, steelLine,
        [&](QPainter &p) { restoreGlyph(p, QRectF(7.5, 4.5, 6, 6), QRectF(4.5, 7.5, 6, 6), glyphLight, steelFace); });

    const QColor ink(0x2b, 0x33, 0x3d);
    const QColor accent(0x1d, 0x66, 0xc6);
    const QImage menuRestore = menuPicture([&](QPainter &p) {
        maxGlyph(p, QRectF(5.5, 2.5, 7, 6), ink);
        p.fillRect(QRectF(2, 6, 8, 7), Qt::white);
        maxGlyph(p, QRectF(2.5, 6.5, 7, 6), accent);
    });
    const QImage menuMin = menuPicture([&](QPainter &p) { minGlyph(p, 3, 12, 11.5, ink, 2.0); });
    const QImage menuMax = menuPicture([&](QPainter &p) {
        p.fillRect(QRectF(2.5, 2.5, 10, 10), Qt::white);
        maxGlyph(p, QRectF(2.5, 2.5, 10, 10), accent);
    });
    const QImage menuClose = menuPicture([&](QPainter &p) { closeGlyph(p, 3.5, 11.5, QColor(0xc0, 0x35, 0x2a), 2.0); });

    bool ok = true;
    ok &= save(dir, "LeftUp.bmp", leftUp);
    ok &= save(dir, "LeftUp1.bmp", leftUp1);
    ok &= save(dir, "GrayLeftUp.bmp", grayLeftUp);
    ok &= save(dir, "SysIcon.bmp", sysIcon());
    ok &= save(dir, "RightUp.bmp", rightUp);
    ok &= save(dir, "RightUp1.bmp", rightUp1);
    ok &= save(dir, "GrayRightUp.bmp", grayRightUp);
    ok &= save(dir, "CloseButton.bmp", closeButton);
    ok &= save(dir, "MinButton.bmp", minButton);
    ok &= save(dir, "MaxButton.bmp", maxButton);
    ok &= save(dir, "RestoreButton.bmp", restoreButton);
    ok &= save(dir, "Caption.bmp", caption);
    ok &= save(dir, "GrayCaption.bmp", grayCaption);
    ok &= save(dir, "Left.bmp", leftBorder());
    ok &= save(dir, "Right.bmp", rightBorder());
    ok &= save(dir, "LeftDown.bmp", leftDownCorner());
    ok &= save(dir, "RightDown.bmp", rightDownCorner());
    ok &= save(dir, "DownMin.bmp", bottomStrip());
    ok &= save(dir, "MenuRestore.png", menuRestore);
    ok &= save(dir, "MenuMin.png", menuMin);
    ok &= save(dir, "MenuMax.png", menuMax);
    ok &= save(dir, "MenuClose.png", menuClose);
    return ok ? 0 : 1;
}
