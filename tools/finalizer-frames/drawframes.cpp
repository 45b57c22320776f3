// SPDX-License-Identifier: MIT
// Draws the finalizer's animation frames (three sets of six 32x32 pictures) into the
// folder given as the only argument. The pictures are committed in src/finalizer/frames;
// rerun this after changing a drawing:
//   g++ -std=c++20 -fPIC drawframes.cpp $(pkg-config --cflags --libs Qt6Gui) -o drawframes
//   QT_QPA_PLATFORM=offscreen ./drawframes ../../src/finalizer/frames
#include <cmath>
#include <numbers>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kFrames = 6;
const QColor kDark(0x1f, 0x4e, 0x8c);
const QColor kLight(0xff, 0xff, 0xff);

QImage blank()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

// A ring of six dots; the bright head moves one place per frame, with a fading tail.
QImage spinner(int frame)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kFrames; ++i) {
        const double angle = (i * 60.0 - 90.0) * std::numbers::pi / 180.0;
        const QPointF c(16 + 10 * std::cos(angle), 16 + 10 * std::sin(angle));
        const int age = (frame - i + kFrames) % kFrames; // 0 = head
        QColor col = kDark;
        col.setAlpha(255 - age * 38);
        const double r = 4.0 - age * 0.35;
        p.setBrush(col);
        p.drawEllipse(c, r, r);
    }
    return img;
}

// An open box; an arrow drops into it, one step further each frame.
QImage box(int frame)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The arrow first, so the box's front edge covers its tip as it sinks in.
    const double y = 1 + frame * 3.2;
    QPainterPath arrow;
    arrow.moveTo(13, y);
    arrow.lineTo(19, y);
    arrow.lineTo(19, y + 7);
    arrow.lineTo(23, y + 7);
    arrow.lineTo(16, y + 13);
    arrow.lineTo(9, y + 7);
    arrow.lineTo(13, y + 7);
    arrow.closeSubpath();
    p.setClipRect(QRectF(0, 0, 32, 26));
    p.setPen(QPen(kDark, 1));
    p.setBrush(QColor(0x2e, 0x8b, 0x57));
    p.drawPath(arrow);
    p.setClipping(false);
    p.setPen(QPen(kDark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xd9, 0xb3, 0x82));
    p.drawRect(QRectF(5, 18, 22, 11));
    p.drawLine(QPointF(5, 18), QPointF(2, 14));
    p.drawLine(QPointF(27, 18), QPointF(30, 14));
    return img;
}

// Two curved arrows chasing each other round a circle, turning 30 degrees per frame.
QImage arrows(int frame)
{
    QImage img = blank();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(16, 16);
    p.rotate(frame * 30.0);
    const QRectF circle(-10, -10, 20, 20);
    for (int half = 0; half < 2; ++half) {
        p.setPen(QPen(kDark, 3.5, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(circle, 20 * 16, 130 * 16);
        // The head at the arc's end (angle 150 degrees, counter-clockwise in Qt's terms).
        const double a = 150.0 * std::numbers::pi / 180.0;
        const QPointF tip(10 * std::cos(a), -10 * std::sin(a));
        const QPointF along(std::sin(a), std::cos(a)); // direction of travel
        const QPointF out(std::cos(a), -std::sin(a));
        QPainterPath head;
        head.moveTo(tip + along * 6);
        head.lineTo(tip + out * 5);
        head.lineTo(tip - out * 5);
        head.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawPath(head);
        p.rotate(180);
    }
    p.setBrush(kLight);
    p.drawEllipse(QPointF(0, 0), 2.5, 2.5);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (int n = 0; n < kFrames; ++n) {
        spinner(n).save(dir.filePath(QStringLiteral("P_ANI_%1.png").arg(n)));
        box(n).save(dir.filePath(QStringLiteral("K_ANI_%1.png").arg(n)));
        arrows(n).save(dir.filePath(QStringLiteral("B_ANI_%1.png").arg(n)));
    }
    return 0;
}
