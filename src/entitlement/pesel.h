// SPDX-License-Identifier: MIT
#pragma once

#include <QDate>
#include <QString>

namespace pelmora {

// Validates the structure of a PESEL (length, digits, century/month and, when the
// date is asked for, the day) and decodes what the caller asks for. The check digit
// does not change the result; it is only reported through sumaOK. Never throws.
[[nodiscard]] bool Pesel_Dekoduj(const QString &pesel, QDate *dataUr = nullptr, bool *kobieta = nullptr,
                                 bool *sumaOK = nullptr);

// The one-line information text for a typed PESEL and whether a check may start.
// Shared by the desktop window and the web page; touches no state, safe on any thread.
void Pesel_PodajInfo(const QString &Pesel, QString &Info, bool &PeselOK);

} // namespace pelmora
