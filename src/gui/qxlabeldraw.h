// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace pelmora {

enum class TPF_TypGradientu {
    tgBrak,    // one colour
    tgPoziomy, // left to right
    tgPionowy  // top to bottom
};

// Clockwise rotation.
enum class TPF_BMPObrot { ob0, ob90, ob180, ob270 };

// Blend from A towards B: A + round((B - A) / Kroki * Pozycja) per channel; A itself with 0 steps.
QColor MieszajKolory(const QColor &A, const QColor &B, double Kroki, double Pozycja);

// Ramps: row (column) i gets colour 1 + round(i * (colour 2 - colour 1) / height (width)), so the
// last row stops one step short of colour 2. Equal colours fill the image.
void GradientPionowy(QImage &Bitmapa, const QColor &Kolor1, const QColor &Kolor2);
void GradientPoziomy(QImage &Bitmapa, const QColor &Kolor1, const QColor &Kolor2);

// Writes the source rotated clockwise into the destination (ob0 leaves the destination alone).
void ObrocBitmape(const QImage &Zrodlo, QImage &Cel, TPF_BMPObrot Obrot);

// Draws a text over a background into the rectangle; offsets -1/-1 centre it. Without a letter
// gradient the letters take Litera1; without a background gradient the background is Tlo1, or
// nothing when Transparent. Key colours: the glyph mask works with alpha here, so no picture
// colour is ever lost to them; they are accepted so callers can keep passing them.
void RysujTekstGradient(QPainter &Canvas, const QString &Tekst, const QRect &R, bool WordWrap, bool Transparent,
                        TPF_TypGradientu TypLiter, TPF_TypGradientu TypTla, const QColor &KolorT,
                        const QColor &KolorL, const QColor &Tlo2, const QColor &Tlo1, const QColor &Litera2,
                        const QColor &Litera1, int PrzesY, int PrzesX);

// Covers the rectangle with the fill colour except inside the text's glyphs, where the canvas
// keeps its picture (Transparent) or gets the glyph colour. A fully transparent fill clears the
// canvas outside the glyphs.
void MaskaTekstu(QPainter &Canvas, const QRect &R, const QString &Tekst, bool WordWrap,
                 const QColor &KolorKluczaZnakow, bool Transparent, const QColor &KolorWypelnienia,
                 const QColor &KolorZnakow, int PrzesY, int PrzesX);

// Text aligned in a rectangle: modes 0 near edge + offset, 1 centred, 2 far edge - offset,
// others at 0.
void RysujTekst(QPainter &Canvas, const QRect &R, const QString &Tekst, int TrybPoziomy, int TrybPionowy,
                int PrzesX, int PrzesY, bool Clip);

// Size of the text as the routines above place it.
QSize RozmiarTekstu(const QFont &Czcionka, const QString &Tekst, const QSize &Obszar, bool WordWrap);

} // namespace pelmora
