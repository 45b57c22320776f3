// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

namespace pelmora::sim {

// One additional information of a version-5 answer.
struct Informacja
{
    QString kod;
    QString poziom;
    QString wartosc;
};

// One patient as the register knows it. statusCwu: 1 known, 0 unknown to CWU, -1 annulled PESEL.
struct Patient
{
    QString pesel;
    int statusCwu = 1;
    int statusUbezp = 1;
    QString imie;
    QString nazwisko;
    QList<Informacja> informacje; // sent in version-5 answers only
};

// Reply texts shaped like the real service's: prefixes, namespaces, signature block, declaration.
// note: an extra sentence after the greeting (the password's expiry), empty for none.
[[nodiscard]] QString loginReply(const QString &sessionId, const QString &tokenId, const QString &note = {});
[[nodiscard]] QString logoutReply();
[[nodiscard]] QString authenticationFault();
[[nodiscard]] QString sessionFault();
[[nodiscard]] QString soapFault(const QString &text);
// The fault of a login whose password expired: code "Client.PassExpiredException" in the detail.
[[nodiscard]] QString passExpiredFault();
// A refused change of password (rules not met, repeat differs): an input fault with this text.
[[nodiscard]] QString inputFault(const QString &text);
[[nodiscard]] QString changePasswordReply();
// version5: the additional informations of the patient are included.
[[nodiscard]] QString checkReply(const Patient &patient, bool version5 = false);

} // namespace pelmora::sim
