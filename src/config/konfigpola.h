// SPDX-License-Identifier: MIT
#pragma once

#include <span>

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include "config/konfig.h"

namespace pelmora {

// One stored field of TKonfig: its element name in the configuration file and how its
// value is kept. The table's order is the order of the elements in the file.
struct TKonfigPole
{
    enum class Rodzaj { Tekst, Logiczne, Liczba16, Oddzial, UploadDest, WersjaCWU };

    QLatin1StringView Nazwa;
    Rodzaj Typ;
    bool Tajne; // passwords and secrets: never shown unless asked for
    QString TKonfig::*Tekst = nullptr;
    bool TKonfig::*Logiczne = nullptr;
    std::uint16_t TKonfig::*Liczba16 = nullptr;
};

// The longest text a field takes: with every field full the file stays far below what the
// reader accepts.
inline constexpr int kMaxDlugoscTekstuKonfiguracji = 4096;

// Every stored field, in file order ("MFA_Sekret", then "CWU_Wersja" last).
[[nodiscard]] std::span<const TKonfigPole> PolaKonfiguracji();

// The field of that element name, letter case ignored; nullptr when there is none.
[[nodiscard]] const TKonfigPole *ZnajdzPole(QStringView nazwa);

// The value as the file stores it: texts as they are, Booleans "T"/"F", numbers and the
// upload destination and the check version in decimal.
[[nodiscard]] QString WartoscPola(const TKonfig &konfig, const TKonfigPole &pole);

// Sets the field from text: texts of at most kMaxDlugoscTekstuKonfiguracji characters,
// Booleans "T"/"F"/"TRUE"/"FALSE" in any letter case, numbers in decimal within the field's
// range (Oddzial 0-255 through its setter), the upload destination as its ordinal 0-2, the
// check version as 2 or 5.
// Returns false and leaves the field as it was when the text does not convert.
[[nodiscard]] bool UstawPole(TKonfig &konfig, const TKonfigPole &pole, const QString &wartosc);

} // namespace pelmora
