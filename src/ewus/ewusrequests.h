// SPDX-License-Identifier: MIT
#pragma once

#include <map>

#include <QString>

namespace pelmora {

// Request texts of the eWUŚ service: fixed one-line envelopes with "${NAME}" placeholders.

// The NFZ branches whose login carries the contractor type and identifier items.
[[nodiscard]] bool OddzialZTypemIIdentyfikatorem(int oddzialNFZ);

// The login envelope for a doctor (ALekarz) or a provider; the two extra items for the listed
// branches; the "mfaTotp" item (placeholder "${TOTP}") when withTotp.
[[nodiscard]] QString LoginTemplate(bool lekarz, int oddzialNFZ, bool withTotp);
[[nodiscard]] QString LogoutTemplate();
[[nodiscard]] QString CheckTemplate();

// Escaping for a value placed in element text ("&", "<", ">") or in a double-quoted attribute
// value (also the double quote).
[[nodiscard]] QString EscapeForText(const QString &value);
[[nodiscard]] QString EscapeForAttr(const QString &value);

// Replaces every "${NAME}" of the template whose NAME is a key by its value, in one pass, so
// that a value that itself looks like a placeholder is left alone. Values must be escaped already.
[[nodiscard]] QString FillTemplate(const QString &templ, const std::map<QString, QString> &values);

} // namespace pelmora
