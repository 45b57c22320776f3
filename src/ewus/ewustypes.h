// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

namespace pelmora {

// Outcome of one check; the ordinals are fixed.
enum TDataCheckRes {
    dcrBrakWCWU = 0,        // the service does not know the patient
    dcrOK = 1,              // insured
    dcrNieUbezpieczony = 2, // known, not insured
    dcrBlad = 3,            // no usable answer
};

// One additional information of a version-5 answer ("ns2:informacja"): code, level, text.
struct TInformacjaDodatkowa
{
    QString kod;
    QString poziom;
    QString wartosc;
    friend bool operator==(const TInformacjaDodatkowa &, const TInformacjaDodatkowa &) = default;
};

// At most this many informations are kept from one answer, each text at most
// kMaxDlugoscInformacji characters: a runaway reply must not flood the result box.
inline constexpr int kMaxInformacji = 20;
inline constexpr int kMaxDlugoscInformacji = 1000;

// The patient's data from one check, as the service returned them.
struct TDanePacjenta
{
    TDataCheckRes res = dcrBlad;
    QString imie;
    QString nazwisko;
    QString pesel;
    // In reply order; empty for version-2 answers and patients without any.
    QList<TInformacjaDodatkowa> informacje;
    // Informations the answer carried beyond kMaxInformacji.
    int informacjePominiete = 0;

    void Czysc();
};

} // namespace pelmora
