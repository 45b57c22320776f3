// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace pelmora {

// The script that removes the finalizer once it has ended: its own path without the
// extension, then the smallest number from 0 up with no such file yet, then ".sh"
// (/tmp/Temp0.exe gives /tmp/Temp00.sh).
[[nodiscard]] QString NazwaSkryptu(const QString &sciezkaFinalizatora);

// POSIX sh lines that delete the finalizer, retrying until it is gone, then the script
// itself. Paths are single-quoted, so no character in them means anything to the shell.
[[nodiscard]] QStringList TrescSkryptu(const QString &sciezkaFinalizatora, const QString &sciezkaSkryptu);

// Writes the lines (UTF-8, LF endings), replacing any file of that name. Throws
// pelmora::Error when the file cannot be written.
void ZapiszSkrypt(const QString &sciezkaSkryptu, const QStringList &linie);

} // namespace pelmora
