// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include "ewus/ewustypes.h"

namespace pelmora {

// One check request travelling through the work queue. The asker owns it and waits;
// the job only writes into it.
struct TeWUS_SprawdzPeselData {
    QString Pesel;
    TDanePacjenta DanePacjenta;
    bool LoginErr = false;
    QString LoginErrMsg;
    bool HasloWygaslo = false; // the login failed because the operator's password expired
    QString BladWymiany;     // the transport's message when the exchange failed
    bool BladZapisu = false; // the answer came but its confirmation could not be stored
    // The answer came but its confirmation was kept nowhere (not even for a later upload): the
    // folder meant for it and the system's reason. Empty when it was stored or storing is off.
    QString NiezapisaneFolder;
    QString NiezapisanePowod;

    void Czysc();
};
using PeWUS_SprawdzPeselData = TeWUS_SprawdzPeselData *;

// An RGB colour; the core stays free of QtGui.
struct TKolorRGB {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const TKolorRGB &, const TKolorRGB &) = default;
};

inline constexpr TKolorRGB kKolorBialy{255, 255, 255};
inline constexpr TKolorRGB kKolorCzerwony{255, 0, 0};
inline constexpr TKolorRGB kKolorZielony{0, 128, 0};
inline constexpr TKolorRGB kKolorCzarny{0, 0, 0};
inline constexpr TKolorRGB kKolorNiebieski{0, 0, 255};

// Colour of the PESEL information text.
[[nodiscard]] TKolorRGB KolorInfoPesel(bool peselOK);

// Where the message is shown: the desktop breaks lines with a carriage return, the
// web page with "<br>" and HTML-escapes the service's texts.
enum class TLamanieLinii { Pulpit, Web };

// What a display shows after a check: either a login failure (shown as an error)
// or the message text with its colours.
struct TKomunikatWyniku {
    bool LoginErr = false;
    QString LoginErrMsg;
    QString Tekst;
    TKolorRGB KolorTekstu = kKolorBialy;
    TKolorRGB KolorTla = kKolorCzarny;
};

// The answer's additional informations as "KOD: wartość" texts in reply order (a note on the
// ones left out last), unescaped; the message carries them as its last lines.
[[nodiscard]] QStringList LinieInformacji(const TDanePacjenta &dane);

// The error text for an answer whose confirmation was kept nowhere, one line; empty otherwise.
[[nodiscard]] QString KomunikatNiezapisanegoPotwierdzenia(const TeWUS_SprawdzPeselData &data);

// Builds the message for a filled request; typedPesel is the PESEL as typed. Additional
// informations follow the message, one per line (line break and escaping of the display).
[[nodiscard]] TKomunikatWyniku ZbudujKomunikat(const QString &typedPesel, const TeWUS_SprawdzPeselData &data,
                                               TLamanieLinii lamanie);

} // namespace pelmora
