// SPDX-License-Identifier: MIT
#include "util/textroutines.h"

#include <QLocale>

namespace pelmora {
namespace {

// Hundredths of 'rest' in units of 1024, rounded half to even.
qint64 hundredths(qint64 rest)
{
    const qint64 num = rest * 100;
    qint64 q = num / 1024;
    const qint64 r = num % 1024;
    if (2 * r > 1024 || (2 * r == 1024 && (q % 2) != 0))
        ++q;
    return q;
}

QString withFraction(qint64 whole, qint64 rest, const char *unit)
{
    qint64 h = hundredths(rest);
    if (h >= 100) { // 99.5 % of the next unit and more: carry into the whole number
        ++whole;
        h = 0;
    }
    QString text = QString::number(whole);
    if (h > 0)
        text += QLocale().decimalPoint() + QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
    return text + QLatin1String(unit);
}

} // namespace

void DodajUkosnik(QString &path)
{
    if (!path.isEmpty() && !path.endsWith(kUkosnik))
        path += kUkosnik;
}

QString ZUkosnikiem(const QString &path)
{
    return path.endsWith(kUkosnik) ? path : path + kUkosnik;
}

QString RozmiarPlikuTekst(qint64 size)
{
    const qint64 kb = size / 1024;
    const qint64 mb = kb / 1024;
    const qint64 gb = mb / 1024;
    if (gb > 0)
        return withFraction(gb, mb % 1024, " GB");
    if (mb > 0) {
        // A carry that reaches a whole gigabyte is shown as such, not as "1024 MB".
        if (mb == 1023 && hundredths(kb % 1024) >= 100)
            return QStringLiteral("1 GB");
        return withFraction(mb, kb % 1024, " MB");
    }
    if (kb > 0)
        return QString::number(kb) + QStringLiteral(" KB");
    return QString::number(size) + QStringLiteral(" b");
}

TLista PodzielTekst(const QString &text, QChar separator)
{
    if (text.isEmpty())
        return {};
    return text.split(separator, Qt::KeepEmptyParts);
}

QString UzupelnijTekst(const QString &text, QChar fill, int length, bool left)
{
    if (fill.isNull() || text.size() >= length)
        return text;
    const QString pad(length - text.size(), fill);
    return left ? pad + text : text + pad;
}

} // namespace pelmora
