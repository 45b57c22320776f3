// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QString>

namespace pelmora {

// Request texts of the eWUŚ service: fixed one-line envelopes with "${NAME}" placeholders.

// The NFZ branches whose login carries the contractor type and identifier items.
[[nodiscard]] bool OddzialZTypemIIdentyfikatorem(int oddzialNFZ);

// The login envelope for a doctor (ALekarz) or a provider; the two extra items for the listed
// branches; the "mfaTotp" item (placeholder "${TOTP}") when withTotp.
[[nodiscard]] QString LoginTemplate(bool lekarz, int oddzialNFZ, bool withTotp);
[[nodiscard]] QString LogoutTemplate();
// The check envelope: version 2 (anything but 5) as it always was, version 5 with the
// version-5 status namespace and service version "5.0".
[[nodiscard]] QString CheckTemplate(int wersja = 2);
// The password change envelope for the auth service: the login items of LoginTemplate, then the
// old password ("${PASSWORD}") and the new one twice ("${NEW_PASSWORD}"); no session needed, so
// an operator whose password expired can change it.
[[nodiscard]] QString ChangePasswordTemplate(bool lekarz, int oddzialNFZ, bool withTotp);

// Escaping for a value placed in element text ("&", "<", ">") or in a double-quoted attribute
// value (also the double quote).
[[nodiscard]] QString EscapeForText(const QString &value);
[[nodiscard]] QString EscapeForAttr(const QString &value);

// Copies text, replacing each piece that starts with open and ends at the next close by what
// replacement returns for the text between them; for nullopt, scanning goes on after open.
[[nodiscard]] QString ReplaceDelimited(const QString &text, QStringView open, QChar close,
                                       const std::function<std::optional<QString>(QStringView inner)> &replacement);

// Replaces every "${NAME}" of the template whose NAME is a key by its value, in one pass, so
// that a value that itself looks like a placeholder is left alone. Values must be escaped already.
[[nodiscard]] QString FillTemplate(const QString &templ, const std::map<QString, QString> &values);

} // namespace pelmora
