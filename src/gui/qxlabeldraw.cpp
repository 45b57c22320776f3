// SPDX-License-Identifier: MIT
#include "gui/qxlabeldraw.h"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>

namespace pelmora {

namespace {

// The same flags serve measuring in RozmiarTekstu and drawing in fillTextMask and
// RysujTekstGradient, so a measured size matches the text that is drawn.
int textFlags(bool wordWrap)
{
    return Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs | (wordWrap ? Qt::TextWordWrap : 0);
}

// The platform's Round: halves go to the even neighbour.
int roundEven(double v)
{
    // std::nearbyint follows the current floating-point rounding mode, which by default is
    // round-to-nearest-even, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

int clamp8(int v)
{
    return std::clamp(v, 0, 255);
}

void makeWritable(QImage &img)
{
    const auto f = img.format();
    // Later code writes one QRgb word per pixel straight into scanlines, so any other format is
    // converted first. Converting to RGB32 drops alpha, which the opaque qRgb values written
    // afterwards do not need.
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        img = img.convertToFormat(QImage::Format_RGB32);
}

// One ramp of n entries from c1 to c2.
std::vector<QRgb> ramp(const QColor &c1, const QColor &c2, int n)
{
    const QColor a = c1.toRgb(), b = c2.toRgb();
    // A zero or negative n gives an empty vector and skips the loop, so there is never a division
    // by zero. Example for red 0 to 255 with n = 4: 0, 64, 128 (127.5 rounds to even), 191,
    // stopping short of 255.
    std::vector<QRgb> out(static_cast<std::size_t>(std::max(n, 0)));
    const int dr = b.red() - a.red(), dg = b.green() - a.green(), db = b.blue() - a.blue();
    for (int i = 0; i < n; ++i) {
        // i * delta / n rather than i * (delta / n): the same value, without the error of the step.
        out[static_cast<std::size_t>(i)] = qRgb(clamp8(a.red() + roundEven(double(i) * dr / n)),
                                                clamp8(a.green() + roundEven(double(i) * dg / n)),
                                                clamp8(a.blue() + roundEven(double(i) * db / n)));
    }
    return out;
}

void fillTextMask(QImage &mask, const QFont &font, const QString &text, bool wordWrap, int x, int y)
{
    // Clearing to transparent leaves alpha carrying only glyph coverage. The black pen matters
    // only through that alpha.
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    p.setFont(font);
    p.setPen(Qt::black);
    // The rectangle starts at the offset and shrinks by it, so wrapping happens within what is
    // left of the mask.
    p.drawText(QRect(x, y, mask.width() - x, mask.height() - y), textFlags(wordWrap), text);
}

} // namespace

QColor MieszajKolory(const QColor &A, const QColor &B, double Kroki, double Pozycja)
{
    const QColor a = A.toRgb();
    // Zero steps would divide by zero, so A is returned as it is.
    if (Kroki == 0)
        return a;
    const QColor b = B.toRgb();
    // Example: ca = 10, cb = 30, Kroki = 4, Pozycja = 1 gives 10 + round(5) = 15. A Pozycja beyond
    // Kroki extrapolates, and clamp8 holds the result in 0..255. The result is built from r, g, b
    // only, so it is opaque.
    auto mix = [&](int ca, int cb) { return clamp8(ca + roundEven((cb - ca) / Kroki * Pozycja)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

void GradientPionowy(QImage &Bitmapa, const QColor &Kolor1, const QColor &Kolor2)
{
    // QImage::fill works in any format, so this path needs no conversion.
    if (Kolor1.toRgb() == Kolor2.toRgb()) {
        Bitmapa.fill(Kolor1.toRgb());
        return;
    }
    makeWritable(Bitmapa);
    const auto rows = ramp(Kolor1, Kolor2, Bitmapa.height());
    for (int y = 0; y < Bitmapa.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(Bitmapa.scanLine(y));
        std::fill(line, line + Bitmapa.width(), rows[static_cast<std::size_t>(y)]);
    }
}

void GradientPoziomy(QImage &Bitmapa, const QColor &Kolor1, const QColor &Kolor2)
{
    if (Kolor1.toRgb() == Kolor2.toRgb()) {
        Bitmapa.fill(Kolor1.toRgb());
        return;
    }
    makeWritable(Bitmapa);
    // One row is computed once and copied into every scanline; its length equals the width.
    const auto row = ramp(Kolor1, Kolor2, Bitmapa.width());
    for (int y = 0; y < Bitmapa.height(); ++y)
        std::copy(row.begin(), row.end(), reinterpret_cast<QRgb *>(Bitmapa.scanLine(y)));
}

void ObrocBitmape(const QImage &Zrodlo, QImage &Cel, TPF_BMPObrot Obrot)
{
    if (Obrot == TPF_BMPObrot::ob0)
        return;
    // The source is converted to ARGB32 so that scanlines can be read as QRgb whatever the input
    // format was.
    const QImage src = Zrodlo.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    const bool swap = Obrot != TPF_BMPObrot::ob180;
    QImage dst(swap ? h : w, swap ? w : h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            switch (Obrot) {
            // Clockwise: with w = 3 and h = 2, source pixel (0,0) lands at (1,0), the top-right of
            // the 2×3 destination.
            case TPF_BMPObrot::ob90: dst.setPixel(h - 1 - y, x, line[x]); break;
            case TPF_BMPObrot::ob180: dst.setPixel(w - 1 - x, h - 1 - y, line[x]); break;
            case TPF_BMPObrot::ob270: dst.setPixel(y, w - 1 - x, line[x]); break;
            case TPF_BMPObrot::ob0: break;
            }
        }
    }
    // The result goes back to the source's format, so the caller keeps the format it started with.
    Cel = dst.convertToFormat(Zrodlo.format());
}

QSize RozmiarTekstu(const QFont &Czcionka, const QString &Tekst, const QSize &Obszar, bool WordWrap)
{
    // Obszar bounds the layout, so with word wrap its width decides where lines break.
    return QFontMetrics(Czcionka).boundingRect(QRect(QPoint(0, 0), Obszar), textFlags(WordWrap), Tekst).size();
}

void MaskaTekstu(QPainter &Canvas, const QRect &R, const QString &Tekst, bool WordWrap,
                 const QColor &KolorKluczaZnakow, bool Transparent, const QColor &KolorWypelnienia,
                 const QColor &KolorZnakow, int PrzesY, int PrzesX)
{
    Q_UNUSED(KolorKluczaZnakow)
    if (R.isEmpty())
        return;
    // The glyph image is sized to R, so the offsets are relative to R's top-left.
    QImage glyphs(R.size(), QImage::Format_ARGB32_Premultiplied);
    fillTextMask(glyphs, Canvas.font(), Tekst, WordWrap, PrzesX, PrzesY);
    Canvas.save();
    if (KolorWypelnienia.alpha() == 0) {
        // Nothing to cover with: keep the canvas only inside the glyphs.
        Canvas.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        // keep is opaque black everywhere except inside R, where only glyph coverage remains.
        // Under DestinationIn, the canvas outside R stays unchanged and inside R it survives only
        // under the glyphs.
        QImage keep(Canvas.device()->width(), Canvas.device()->height(), QImage::Format_ARGB32_Premultiplied);
        keep.fill(Qt::black);
        QPainter k(&keep);
        k.setCompositionMode(QPainter::CompositionMode_Source);
        k.fillRect(R, Qt::transparent);
        k.drawImage(R.topLeft(), glyphs);
        k.end();
        Canvas.drawImage(0, 0, keep);
    } else {
        QImage cover(R.size(), QImage::Format_ARGB32_Premultiplied);
        cover.fill(KolorWypelnienia);
        QPainter c(&cover);
        // DestinationOut punches the glyph shapes out of the fill, so the canvas shows through
        // them when cover is drawn.
        c.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        c.drawImage(0, 0, glyphs);
        if (!Transparent) {
            c.setCompositionMode(QPainter::CompositionMode_SourceOver);
            QImage coloured = glyphs;
            QPainter g(&coloured);
            // SourceIn keeps each glyph's alpha but replaces its colour with KolorZnakow, filling
            // the punched holes.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(coloured.rect(), KolorZnakow);
            g.end();
            c.drawImage(0, 0, coloured);
        }
        c.end();
        Canvas.drawImage(R.topLeft(), cover);
    }
    // Restores the composition mode and any other painter state that was changed.
    Canvas.restore();
}

void RysujTekstGradient(QPainter &Canvas, const QString &Tekst, const QRect &R, bool WordWrap, bool Transparent,
                        TPF_TypGradientu TypLiter, TPF_TypGradientu TypTla, const QColor &KolorT,
                        const QColor &KolorL, const QColor &Tlo2, const QColor &Tlo1, const QColor &Litera2,
                        const QColor &Litera1, int PrzesY, int PrzesX)
{
    const int W = R.width(), H = R.height();
    if (W <= 0 || H <= 0)
        return;
    int X = PrzesX, Y = PrzesY;
    // Only the pair -1/-1 centres the text. Example: W = 100 with a text 60 wide gives X = 20.
    if (PrzesX == -1 && PrzesY == -1) {
        const QSize t = RozmiarTekstu(Canvas.font(), Tekst, R.size(), WordWrap);
        X = (W - t.width()) / 2;
        Y = (H - t.height()) / 2;
    }

    auto gradient = [](QImage &img, TPF_TypGradientu typ, const QColor &c1, const QColor &c2) {
        if (typ == TPF_TypGradientu::tgPionowy)
            GradientPionowy(img, c1, c2);
        else
            GradientPoziomy(img, c1, c2);
    };

    QImage tlo(W, H, QImage::Format_ARGB32_Premultiplied);
    if (TypTla == TPF_TypGradientu::tgBrak)
        tlo.fill(Transparent ? QColor(Qt::transparent) : Tlo1.toRgb());
    else
        gradient(tlo, TypTla, Tlo1, Tlo2);

    QPainter p(&tlo);
    p.setFont(Canvas.font());
    // The rectangle runs from the offset to the image's last pixel, in tlo's own coordinates.
    const QRect textRect(QPoint(X, Y), QPoint(W - 1, H - 1));
    if (TypLiter == TPF_TypGradientu::tgBrak) {
        p.setPen(Litera1);
        p.setClipRect(textRect);
        p.drawText(textRect, textFlags(WordWrap), Tekst);
    } else {
        QImage litery(W, H, QImage::Format_ARGB32_Premultiplied);
        // The letter gradient covers the whole W×H image first.
        gradient(litery, TypLiter, Litera1, Litera2);
        QPainter l(&litery);
        l.setFont(Canvas.font());
        // The fully transparent fill clears litery outside the glyphs, so only lettered gradient
        // is painted over the background. The offsets go in as Y, X to match the parameter order
        // PrzesY, PrzesX.
        MaskaTekstu(l, litery.rect(), Tekst, WordWrap, KolorL, true, Qt::transparent, KolorL, Y, X);
        l.end();
        Q_UNUSED(KolorT)
        p.drawImage(0, 0, litery);
    }
    p.end();
    // Everything is assembled off-screen and reaches the canvas in a single draw at R's corner.
    Canvas.drawImage(R.topLeft(), tlo);
}

void RysujTekst(QPainter &Canvas, const QRect &R, const QString &Tekst, int TrybPoziomy, int TrybPionowy,
                int PrzesX, int PrzesY, bool Clip)
{
    const QFontMetrics fm(Canvas.font());
    // The width is a single-line advance, matching TextSingleLine in the draw below.
    const int tw = fm.horizontalAdvance(Tekst);
    const int th = fm.height();
    int x = 0, y = 0;
    switch (TrybPoziomy) {
    case 0: x = R.left() + PrzesX; break;
    // Example: R.left = 10, width 100, tw = 40 gives x = 40.
    case 1: x = R.left() + (R.width() - tw) / 2; break;
    case 2: x = R.left() + R.width() - tw - PrzesX; break;
    default: break;
    }
    switch (TrybPionowy) {
    case 0: y = R.top() + PrzesY; break;
    case 1: y = R.top() + (R.height() - th) / 2; break;
    case 2: y = R.top() + R.height() - th - PrzesY; break;
    default: break;
    }
    Canvas.save();
    // IntersectClip narrows any clip already set, and restore removes it again.
    if (Clip)
        Canvas.setClipRect(R, Qt::IntersectClip);
    Canvas.drawText(QRect(x, y, tw + 1, th), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Tekst);
    Canvas.restore();
}

} // namespace pelmora
