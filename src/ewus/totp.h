// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace pelmora {

// Decodes a base32 secret (RFC 4648 alphabet, letters in either case; spaces, hyphens and '=' padding
// ignored, as authenticator apps show secrets in groups). Empty or invalid input gives nullopt.
[[nodiscard]] std::optional<QByteArray> base32Decode(const QString &text);

// The RFC 6238 one-time code: HMAC-SHA1 over the 30-second step counted from the Unix epoch,
// dynamically truncated to digits decimal digits (leading zeros kept).
[[nodiscard]] QString totpCode(const QByteArray &key, qint64 unixSeconds, int digits = 6);

} // namespace pelmora
