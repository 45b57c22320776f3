// SPDX-License-Identifier: MIT
#include "gui/czcionki.h"

#include <QFontDatabase>

namespace pelmora {

QString RodzinaCzcionki(const QString &rodzina)
{
    if (QFontDatabase::hasFamily(rodzina))
        return rodzina;
    const bool staly = rodzina.compare(kCourierNew, Qt::CaseInsensitive) == 0 ||
                       rodzina.contains(QLatin1String("Mono"), Qt::CaseInsensitive);
    const QString zastepcza = staly ? QStringLiteral("DejaVu Sans Mono") : QStringLiteral("DejaVu Sans");
    return QFontDatabase::hasFamily(zastepcza) ? zastepcza : rodzina;
}

QFont Czcionka(const QString &rodzina, int pikseli, bool pogrubiona, bool kursywa)
{
    QFont font(RodzinaCzcionki(rodzina));
    if (rodzina.compare(kCourierNew, Qt::CaseInsensitive) == 0)
        font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pikseli);
    font.setBold(pogrubiona);
    font.setItalic(kursywa);
    return font;
}

} // namespace pelmora
