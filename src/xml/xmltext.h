// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include <QString>
#include <QStringView>

namespace pelmora {

// Replaces every non-overlapping occurrence of pattern, compared after a per-code-unit
// upper-case mapping, scanning left to right.
[[nodiscard]] QString ReplaceAllIgnoreCase(const QString &text, const QString &pattern, const QString &replacement);

// Escapes & < > " ' and the control characters 1..31 (as "&#n;").
[[nodiscard]] QString EscapeXMLText(const QString &text);
// Reverses EscapeXMLText, one level only; other references stay as they are.
[[nodiscard]] QString UnescapeXMLText(const QString &text);

// Names match when equal after the per-code-unit upper-case mapping.
[[nodiscard]] bool SameXMLName(QStringView a, QStringView b);
[[nodiscard]] QString UpperXMLName(QStringView name);

namespace xmlvalue {

// Typed values as stored in FValueRAW.
[[nodiscard]] QString fromBool(bool value);
[[nodiscard]] QString fromInt(qint64 value);
[[nodiscard]] QString fromExt(long double value);
[[nodiscard]] std::optional<bool> toBool(QStringView text);
[[nodiscard]] std::optional<qint64> toInt(QStringView text);
[[nodiscard]] std::optional<long double> toExt(const QString &text);

// The current locale's decimal separator (QLocale(), i.e. the default locale).
[[nodiscard]] QChar decimalSeparator();

} // namespace xmlvalue
} // namespace pelmora
