// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include "entitlement/checkresult.h"

namespace pelmora {

// Text for HTML text and double- or single-quoted attributes: & < > " ' escaped.
[[nodiscard]] QString HtmlTekst(const QString &tekst);

// CSS class of a result box's background and of the PESEL information colour.
[[nodiscard]] QString KlasaTla(const TKolorRGB &kolor);
[[nodiscard]] QString KlasaInfo(bool peselOK);

// "Pelmora v<version>".
[[nodiscard]] QString ProgInfo();
// The maker's web address (PELMORA_MAKER_URL, with its default).
[[nodiscard]] QString AdresProducenta();

// Login page TIWInitForm.
struct TIWInitForm
{
    QString SW_Nazwa;
    QString Alert; // shown on the page when not empty
    [[nodiscard]] QByteArray Html() const;
};

// Check page TIWMainForm.
struct TIWMainForm
{
    static const QString kPoczatek; // the result label's text before the first check

    QString SW_Nazwa;
    QString Pesel;     // the field keeps its text
    QString PeselInfo; // lPeselInfo
    bool PeselOK = true;
    QString WynikHtml = kPoczatek; // leWUSInfo, HTML made by the message builder
    QString WynikKlasa;            // background class; empty before the first check
    QString Alert;
    [[nodiscard]] QByteArray Html() const;
};

[[nodiscard]] const QByteArray &SkryptStron(); // /app.js
[[nodiscard]] const QByteArray &StylStron();   // /app.css

} // namespace pelmora
