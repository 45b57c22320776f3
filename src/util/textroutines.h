// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace pelmora {

using TLista = QStringList;

// Paths use the platform's separator, '/'.
inline constexpr QChar kUkosnik = QLatin1Char('/');

// Appends the separator when the text is not empty and does not end with one.
void DodajUkosnik(QString &path);
// The text ending with the separator; an empty text gives the separator alone.
[[nodiscard]] QString ZUkosnikiem(const QString &path);

// A size for people: "1023 b", "1 KB", "1,50 MB", "2 GB" (locale decimal separator).
[[nodiscard]] QString RozmiarPlikuTekst(qint64 size);

// Splits at every separator; an empty text gives no items, a trailing separator an
// empty last item.
[[nodiscard]] TLista PodzielTekst(const QString &text, QChar separator);

// Pads the text with the fill character (left or right) to at least the length;
// a fill character of 0 leaves it unchanged.
[[nodiscard]] QString UzupelnijTekst(const QString &text, QChar fill, int length, bool left);

} // namespace pelmora
