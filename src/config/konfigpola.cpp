// SPDX-License-Identifier: MIT
#include "config/konfigpola.h"

#include <array>
#include <limits>
#include <optional>

namespace pelmora {
namespace {

using R = TKonfigPole::Rodzaj;

// Fills only the QString member pointer; the boolean and 16-bit pointers stay null, and
// WartoscPola and UstawPole pick the pointer by Typ.
constexpr TKonfigPole tekst(const char *nazwa, QString TKonfig::*pole, bool tajne = false)
{
    return {QLatin1StringView(nazwa), R::Tekst, tajne, pole, nullptr, nullptr};
}

constexpr TKonfigPole logiczne(const char *nazwa, bool TKonfig::*pole)
{
    return {QLatin1StringView(nazwa), R::Logiczne, false, nullptr, pole, nullptr};
}

constexpr TKonfigPole liczba(const char *nazwa, std::uint16_t TKonfig::*pole)
{
    return {QLatin1StringView(nazwa), R::Liczba16, false, nullptr, nullptr, pole};
}

// The file is written in this order. Oddzial, UploadDest and CWU_Wersja carry no member pointer:
// by their Typ, they go through setOddzial, the enum or a range check.
const std::array<TKonfigPole, 22> kPola{{
    tekst("HasloCfg", &TKonfig::HasloCfg, true),
    tekst("SW_Nazwa", &TKonfig::SW_Nazwa),
    tekst("Login", &TKonfig::Login),
    tekst("Pass", &TKonfig::Pass, true),
    tekst("SW_ID", &TKonfig::SW_ID),
    {QLatin1StringView("Oddzial"), R::Oddzial, false},
    logiczne("Lekarz", &TKonfig::Lekarz),
    {QLatin1StringView("UploadDest"), R::UploadDest, false},
    tekst("ftp_Host", &TKonfig::ftp_Host),
    liczba("ftp_Port", &TKonfig::ftp_Port),
    tekst("ftp_User", &TKonfig::ftp_User),
    tekst("ftp_Pass", &TKonfig::ftp_Pass, true),
    logiczne("ftp_Passive", &TKonfig::ftp_Passive),
    logiczne("ftp_SSL", &TKonfig::ftp_SSL),
    tekst("http_Adres", &TKonfig::http_Adres),
    logiczne("srv_Aktywny", &TKonfig::srv_Aktywny),
    liczba("srv_Port", &TKonfig::srv_Port),
    tekst("srv_Haslo", &TKonfig::srv_Haslo, true),
    logiczne("srv_Minim", &TKonfig::srv_Minim),
    logiczne("srv_WymParam", &TKonfig::srv_WymParam),
    tekst("MFA_Sekret", &TKonfig::MFA_Sekret, true),
    {QLatin1StringView("CWU_Wersja"), R::WersjaCWU, false},
}};

// An optionally signed decimal integer within [min, max]; nothing else converts.
std::optional<int> liczbaZTekstu(const QString &text, int min, int max)
{
    // Accepts one leading sign and then ASCII digits only: "", "-" and " 21" fail, and "+21" gives
    // 21.
    qsizetype at = 0;
    const bool minus = text.startsWith(QLatin1Char('-'));
    if (minus || text.startsWith(QLatin1Char('+')))
        at = 1;
    if (at >= text.size())
        return std::nullopt;
    long long value = 0;
    for (; at < text.size(); ++at) {
        const char16_t ch = text.at(at).unicode();
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = value * 10 + (ch - u'0');
        // Checked at each digit before the sign is applied, so the long long cannot overflow;
        // 9999999999 fails at its tenth digit.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    if (minus)
        value = -value;
    if (value < min || value > max)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<bool> logiczneZTekstu(const QString &text)
{
    // Case-insensitive: "t", "True" and "FALSE" convert, while "1" and "yes" do not.
    const QString upper = text.toUpper();
    if (upper == QLatin1String("T") || upper == QLatin1String("TRUE"))
        return true;
    if (upper == QLatin1String("F") || upper == QLatin1String("FALSE"))
        return false;
    return std::nullopt;
}

} // namespace

std::span<const TKonfigPole> PolaKonfiguracji()
{
    return kPola;
}

const TKonfigPole *ZnajdzPole(QStringView nazwa)
{
    // Case-insensitive linear search; the first match wins, and no match gives nullptr.
    for (const TKonfigPole &pole : kPola) {
        if (nazwa.compare(pole.Nazwa, Qt::CaseInsensitive) == 0)
            return &pole;
    }
    return nullptr;
}

QString WartoscPola(const TKonfig &konfig, const TKonfigPole &pole)
{
    switch (pole.Typ) {
    case R::Tekst:
        return konfig.*pole.Tekst;
    case R::Logiczne:
        // Booleans are stored as "T" or "F", the forms logiczneZTekstu reads back.
        return konfig.*pole.Logiczne ? QStringLiteral("T") : QStringLiteral("F");
    case R::Liczba16:
        return QString::number(konfig.*pole.Liczba16);
    case R::Oddzial:
        return QString::number(konfig.Oddzial());
    case R::UploadDest:
        return QString::number(static_cast<int>(konfig.UploadDest));
    case R::WersjaCWU:
        return QString::number(konfig.CWU_Wersja);
    }
    // Reached only for a Typ outside the enumerators.
    return {};
}

bool UstawPole(TKonfig &konfig, const TKonfigPole &pole, const QString &wartosc)
{
    // Every case returns false and leaves the field unchanged when the text does not convert.
    switch (pole.Typ) {
    case R::Tekst:
        // Texts longer than kMaxDlugoscTekstuKonfiguracji characters are refused whole, not cut.
        if (wartosc.size() > kMaxDlugoscTekstuKonfiguracji)
            return false;
        konfig.*pole.Tekst = wartosc;
        return true;
    case R::Logiczne:
        if (const auto value = logiczneZTekstu(wartosc)) {
            konfig.*pole.Logiczne = *value;
            return true;
        }
        return false;
    case R::Liczba16:
        // The bounds are the full uint16_t range, so the cast cannot wrap.
        if (const auto value = liczbaZTekstu(wartosc, 0, 65535)) {
            konfig.*pole.Liczba16 = static_cast<std::uint16_t>(*value);
            return true;
        }
        return false;
    case R::Oddzial:
        // Any value from 0 to 255 is accepted here and setOddzial then clamps it: "0" gives 1,
        // "200" gives 16, and "300" fails.
        if (const auto value = liczbaZTekstu(wartosc, 0, 255)) {
            konfig.setOddzial(static_cast<std::uint8_t>(*value));
            return true;
        }
        return false;
    case R::UploadDest:
        // Only 0, 1 or 2 map to an enumerator of TUploadDest.
        if (const auto value = liczbaZTekstu(wartosc, TKonfig::udNie, TKonfig::udHTTP)) {
            konfig.UploadDest = static_cast<TKonfig::TUploadDest>(*value);
            return true;
        }
        return false;
    case R::WersjaCWU:
        // The range admits 3 and 4, which the equality test then rejects; an empty optional
        // compares unequal to both.
        if (const auto value = liczbaZTekstu(wartosc, 2, 5); value == 2 || value == 5) {
            konfig.CWU_Wersja = static_cast<std::uint8_t>(*value);
            return true;
        }
        return false;
    }
    // As in WartoscPola, reached only for a Typ outside the enumerators.
    return false;
}

} // namespace pelmora
