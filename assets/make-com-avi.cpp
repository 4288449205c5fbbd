// Draws the search dialog's animation and writes it as com.avi: 30 frames of
// 240 x 60 pixels at 10 frames a second, 8-bit with a palette, BI_RLE8
// compressed, the kind of clip an animation control plays.
//
// Frames 1 to 14 loop while the ports are searched: a signal runs along the
// cable from the computer to the card reader, whose lamp stays dark. Frames
// 15 to 30 play once when the reader answered: its lamp turns green, radio
// waves spread from it and a tick grows on the computer's screen.
//
// Usage: make-com-avi <output file> [frames]
//
// With a number of frames, the clip has that many instead of 30 (the tests
// use shorter clips).

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Width = 240;
constexpr int Height = 60;
constexpr int DefaultFrameCount = 30;
constexpr int SearchFrames = 14;
constexpr int FramesPerSecond = 10;

// Every colour a frame uses; the first is the background, which the control
// treats as transparent because it is the colour of the top left pixel.
const QRgb Palette[] = {
    qRgb(0xF0, 0xF0, 0xF0), // background
    qRgb(0x00, 0x00, 0x00), // outlines
    qRgb(0x80, 0x80, 0x80), // grey casing
    qRgb(0xC0, 0xC0, 0xC0), // light casing
    qRgb(0x00, 0x00, 0x80), // screen
    qRgb(0x40, 0x40, 0x40), // cable
    qRgb(0xFF, 0xC0, 0x00), // signal
    qRgb(0x80, 0x00, 0x00), // dark lamp
    qRgb(0x00, 0xD0, 0x00), // green lamp, tick
    qRgb(0x20, 0x80, 0xFF), // waves
    qRgb(0xFF, 0xFF, 0xFF), // card
    qRgb(0x40, 0x80, 0xC0), // card stripe
};
constexpr int PaletteSize = sizeof(Palette) / sizeof(Palette[0]);

QColor colour(int index)
{
    return QColor(Palette[index]);
}

void drawScene(QPainter &p, int frame)
{
    p.fillRect(0, 0, Width, Height, colour(0));
    p.setPen(colour(1));

    // The computer: monitor, screen, stand.
    p.setBrush(colour(3));
    p.drawRect(10, 6, 52, 38);
    p.setBrush(colour(4));
    p.drawRect(15, 10, 42, 29);
    p.setBrush(colour(2));
    p.drawRect(30, 45, 12, 4);
    p.drawRect(20, 50, 32, 5);

    // The cable from the computer to the reader, with its plugs.
    p.fillRect(63, 38, 117, 3, colour(5));
    p.setBrush(colour(2));
    p.drawRect(62, 35, 6, 9);
    p.drawRect(174, 35, 6, 9);

    // The reader with a card on top.
    p.setBrush(colour(3));
    p.drawRect(181, 24, 48, 28);
    p.setBrush(colour(10));
    p.drawRect(188, 12, 34, 14);
    p.fillRect(189, 15, 33, 3, colour(11));

    const bool found = frame > SearchFrames;
    p.setBrush(colour(found ? 8 : 7));
    p.drawEllipse(215, 40, 7, 7);

    if (!found) {
        // The signal: three blocks running along the cable.
        const int step = (frame - 1) * 100 / (SearchFrames - 1);
        const int x = 70 + step * (172 - 70 - 18) / 100;
        for (int i = 0; i < 3; ++i)
            p.fillRect(x + i * 7, 37, 5, 5, colour(6));
        // A cursor blinks on the screen while the computer asks.
        if (frame % 4 < 2)
            p.fillRect(19, 31, 6, 4, colour(6));
        return;
    }

    // Found: waves spread from the reader, a tick grows on the screen.
    const int progress = frame - SearchFrames; // 1 .. 16
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour(9), 2));
    for (int wave = 0; wave < 3; ++wave) {
        const int radius = 4 + ((progress + wave * 5) % 16);
        if (progress < wave * 5)
            continue;
        p.drawArc(QRect(205 - radius, 18 - radius, 2 * radius, 2 * radius), 0 * 16, 180 * 16);
    }
    const QPolygon tick({ QPoint(22, 25), QPoint(31, 33), QPoint(50, 14) });
    const int reach = progress >= 12 ? 100 : progress * 100 / 12;
    p.setPen(QPen(colour(8), 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (reach <= 40) {
        const QPoint end = tick[0] + (tick[1] - tick[0]) * reach / 40;
        p.drawLine(tick[0], end);
    } else {
        p.drawLine(tick[0], tick[1]);
        const QPoint end = tick[1] + (tick[2] - tick[1]) * (reach - 40) / 60;
        p.drawLine(tick[1], end);
    }
}

int paletteIndex(QRgb pixel)
{
    int best = 0;
    int bestDistance = 1 << 30;
    for (int i = 0; i < PaletteSize; ++i) {
        const int dr = qRed(pixel) - qRed(Palette[i]);
        const int dg = qGreen(pixel) - qGreen(Palette[i]);
        const int db = qBlue(pixel) - qBlue(Palette[i]);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// BI_RLE8: rows bottom up, each a series of (count, index) runs and an end
// of line; an end of bitmap after the last row.
QByteArray encodeRle8(const QImage &picture)
{
    QByteArray out;
    for (int y = Height - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        int x = 0;
        while (x < Width) {
            const int index = paletteIndex(line[x]);
            int run = 1;
            while (x + run < Width && run < 255 && paletteIndex(line[x + run]) == index)
                ++run;
            out.append(static_cast<char>(run));
            out.append(static_cast<char>(index));
            x += run;
        }
        out.append('\0');
        out.append(y == 0 ? '\1' : '\0');
    }
    return out;
}

void put32(QByteArray &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void put16(QByteArray &out, uint16_t value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray out(id, 4);
    put32(out, static_cast<uint32_t>(data.size()));
    out += data;
    if (data.size() % 2)
        out.append('\0');
    return out;
}

QByteArray list(const char *type, const QByteArray &data)
{
    QByteArray body(type, 4);
    body += data;
    return chunk("LIST", body);
}

QByteArray buildAvi(const std::vector<QByteArray> &frames)
{
    uint32_t largest = 0;
    for (const QByteArray &frame : frames)
        largest = std::max(largest, static_cast<uint32_t>(frame.size()));

    QByteArray avih;
    put32(avih, 1000000 / FramesPerSecond); // microseconds per frame
    put32(avih, largest * FramesPerSecond); // max bytes per second
    put32(avih, 0); // padding granularity
    put32(avih, 0x10); // AVIF_HASINDEX
    put32(avih, static_cast<uint32_t>(frames.size()));
    put32(avih, 0); // initial frames
    put32(avih, 1); // streams
    put32(avih, largest);
    put32(avih, Width);
    put32(avih, Height);
    for (int i = 0; i < 4; ++i)
        put32(avih, 0);

    QByteArray strh("vids", 4);
    strh += QByteArray("mrle", 4);
    put32(strh, 0); // flags
    put16(strh, 0); // priority
    put16(strh, 0); // language
    put32(strh, 0); // initial frames
    put32(strh, 1); // scale
    put32(strh, FramesPerSecond); // rate
    put32(strh, 0); // start
    put32(strh, static_cast<uint32_t>(frames.size()));
    put32(strh, largest);
    put32(strh, 0xFFFFFFFF); // quality: default
    put32(strh, 0); // sample size: varies
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, Width);
    put16(strh, Height);

    QByteArray strf;
    put32(strf, 40); // BITMAPINFOHEADER
    put32(strf, Width);
    put32(strf, Height);
    put16(strf, 1); // planes
    put16(strf, 8); // bits per pixel
    put32(strf, 1); // BI_RLE8
    put32(strf, largest);
    put32(strf, 0);
    put32(strf, 0);
    put32(strf, 256); // colours used: a full palette, as players expect
    put32(strf, 0);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < PaletteSize ? Palette[i] : qRgb(0, 0, 0);
        strf.append(static_cast<char>(qBlue(c)));
        strf.append(static_cast<char>(qGreen(c)));
        strf.append(static_cast<char>(qRed(c)));
        strf.append('\0');
    }

    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));

    QByteArray movi;
    QByteArray idx1;
    uint32_t offset = 4; // from the "movi" type, as the index counts
    for (const QByteArray &frame : frames) {
        const QByteArray piece = chunk("00dc", frame);
        idx1 += QByteArray("00dc", 4);
        put32(idx1, 0x10); // AVIIF_KEYFRAME
        put32(idx1, offset);
        put32(idx1, static_cast<uint32_t>(frame.size()));
        movi += piece;
        offset += static_cast<uint32_t>(piece.size());
    }

    QByteArray body("AVI ", 4);
    body += hdrl;
    body += list("movi", movi);
    body += chunk("idx1", idx1);
    return chunk("RIFF", body);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int frameCount = argc == 3 ? std::atoi(argv[2]) : DefaultFrameCount;
    if ((argc != 2 && argc != 3) || frameCount < 1) {
        std::fprintf(stderr, "usage: make-com-avi <output file> [frames]\n");
        return 2;
    }
    std::vector<QByteArray> frames;
    for (int frame = 1; frame <= frameCount; ++frame) {
        QImage picture(Width, Height, QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        drawScene(painter, frame);
        painter.end();
        frames.push_back(encodeRle8(picture));
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(buildAvi(frames)) < 0) {
        std::fprintf(stderr, "make-com-avi: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
