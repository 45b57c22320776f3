// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora {

// Outcome of one check; the ordinals are fixed.
enum TDataCheckRes {
    dcrBrakWCWU = 0,        // the service does not know the patient
    dcrOK = 1,              // insured
    dcrNieUbezpieczony = 2, // known, not insured
    dcrBlad = 3,            // no usable answer
};

// The patient's data from one check, as the service returned them.
struct TDanePacjenta
{
    TDataCheckRes res = dcrBlad;
    QString imie;
    QString nazwisko;
    QString pesel;

    void Czysc();
};

} // namespace pelmora
