// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora::sim {

// One patient as the register knows it. statusCwu: 1 known, 0 unknown to CWU, -1 annulled PESEL.
struct Patient
{
    QString pesel;
    int statusCwu = 1;
    int statusUbezp = 1;
    QString imie;
    QString nazwisko;
};

// Reply texts shaped like the real service's: prefixes, namespaces, signature block, declaration.
[[nodiscard]] QString loginReply(const QString &sessionId, const QString &tokenId);
[[nodiscard]] QString logoutReply();
[[nodiscard]] QString authenticationFault();
[[nodiscard]] QString sessionFault();
[[nodiscard]] QString soapFault(const QString &text);
[[nodiscard]] QString checkReply(const Patient &patient);

} // namespace pelmora::sim
