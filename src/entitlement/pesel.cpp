// SPDX-License-Identifier: MIT
#include "entitlement/pesel.h"

#include <array>

namespace pelmora {
namespace {

// Length of a PESEL; both functions reject any other size before they read a digit.
constexpr int kDlugosc = 11;
// Weights for digits 0 to 9 of the check-digit sum.
constexpr std::array<int, 10> kWagi{1, 3, 7, 9, 1, 3, 7, 9, 1, 3};

int cyfra(const QString &text, int pos)
{
    return text.at(pos).unicode() - u'0';
}

// Two digits read as one number: "85" gives 8 * 10 + 5.
int liczba(const QString &text, int pos)
{
    return cyfra(text, pos) * 10 + cyfra(text, pos + 1);
}

} // namespace

bool Pesel_Dekoduj(const QString &pesel, QDate *dataUr, bool *kobieta, bool *sumaOK)
{
    if (pesel.size() != kDlugosc)
        return false;
    for (const QChar c : pesel) {
        if (c.unicode() < u'0' || c.unicode() > u'9')
            return false;
    }
    const int yy = liczba(pesel, 0);
    int mm = liczba(pesel, 2);
    const int dd = liczba(pesel, 4);

    // The tens digit of the month carries the century.
    static constexpr std::array<int, 5> kStulecia{1900, 2000, 2100, 2200, 1800};
    // Month 32 gives grupa 1, year 2000 + yy, month 12; month 85 gives grupa 4, the 1800s, month
    // 5; month 13 stays 13 and is rejected.
    const int grupa = (mm / 10) / 2;
    mm -= grupa * 20;
    if (mm < 1 || mm > 12)
        return false;

    // The day is validated only here, so with a null dataUr a day such as 31 in month 4 still
    // passes.
    if (dataUr) {
        const QDate date(kStulecia[static_cast<size_t>(grupa)] + yy, mm, dd);
        if (!date.isValid())
            return false;
        *dataUr = date;
    }
    if (kobieta)
        *kobieta = cyfra(pesel, 9) % 2 == 0;
    // The check digit must equal 10 minus the last digit of the weighted sum, folded to 0 when
    // that last digit is 0.
    if (sumaOK) {
        int suma = 0;
        for (int i = 0; i < 10; ++i)
            suma += cyfra(pesel, i) * kWagi[static_cast<size_t>(i)];
        *sumaOK = (10 - suma % 10) % 10 == cyfra(pesel, 10);
    }
    return true;
}

void Pesel_PodajInfo(const QString &Pesel, QString &Info, bool &PeselOK)
{
    PeselOK = false;
    Info.clear();
    const auto length = Pesel.size();
    if (length == 0) {
        Info = QStringLiteral("Podaj pesel.");
        PeselOK = true;
        return;
    }
    if (length < kDlugosc) {
        Info = QStringLiteral("Pesel za krótki: %1 (wymagane 11 znaków)").arg(length);
        return;
    }
    if (length > kDlugosc) {
        Info = QStringLiteral("Pesel za długi: %1 (wymagane 11 znaków)").arg(length);
        return;
    }
    QDate dataUr;
    bool kobieta = false;
    bool sumaOK = false;
    // With the length already checked, failure means a non-digit, a month outside 1..12 or an
    // impossible day.
    if (!Pesel_Dekoduj(Pesel, &dataUr, &kobieta, &sumaOK)) {
        Info = QStringLiteral("Pesel nieprawidłowy!");
        return;
    }
    if (!sumaOK) {
        Info = QStringLiteral("Zła suma kontrolna!");
        return;
    }
    // The date prints as dd.MM.yyyy; K marks an even digit 9 and M an odd one.
    Info = QStringLiteral("Pesel OK; data ur: %1; płeć: %2")
               .arg(dataUr.toString(QStringLiteral("dd.MM.yyyy")), kobieta ? QStringLiteral("K") : QStringLiteral("M"));
    PeselOK = true;
}

} // namespace pelmora
