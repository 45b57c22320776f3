// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace pelmora {

// The system's ANSI code page is Windows-1250, both ways.

// Characters the code page lacks (surrogate halves included) become '?'.
[[nodiscard]] QByteArray NaAnsi(QStringView text);

// The five bytes the code page leaves undefined become U+FFFD.
[[nodiscard]] QString ZAnsi(QByteArrayView bytes);

} // namespace pelmora
