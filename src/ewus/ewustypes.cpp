// SPDX-License-Identifier: MIT
#include "ewus/ewustypes.h"

namespace pelmora {

// Back to defaults: res is dcrBlad until a reply proves otherwise.
void TDanePacjenta::Czysc()
{
    res = dcrBlad;
    imie.clear();
    nazwisko.clear();
    pesel.clear();
    informacje.clear();
    informacjePominiete = 0;
}

} // namespace pelmora
