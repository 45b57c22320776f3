// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QString>

namespace pelmora {

// The window fonts are drawn at fixed pixel heights. Where the wanted family is not installed
// (Tahoma and Courier New rarely are outside Windows) the closest free family stands in:
// DejaVu Sans for a proportional face, DejaVu Sans Mono for a fixed-pitch one.
[[nodiscard]] QString RodzinaCzcionki(const QString &rodzina);
[[nodiscard]] QFont Czcionka(const QString &rodzina, int pikseli, bool pogrubiona = false, bool kursywa = false);

inline const QString kTahoma = QStringLiteral("Tahoma");
inline const QString kCourierNew = QStringLiteral("Courier New");

} // namespace pelmora
