// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace pelmora::test {

// The whole file; empty when it cannot be read.
[[nodiscard]] QByteArray readWholeFile(const QString &name);
// Creates or replaces the file with exactly these bytes; false on any error.
[[nodiscard]] bool writeWholeFile(const QString &name, const QByteArray &bytes);

} // namespace pelmora::test
