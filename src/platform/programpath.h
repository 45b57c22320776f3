// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora {

// Full path of the running executable.
[[nodiscard]] QString SciezkaProgramu();

// "The program's folder" with a trailing separator: PELMORA_HOME when set, else the
// executable's folder, or, on a system install (that folder not writable, or a system
// binary folder such as /usr/bin), the user's data folder FolderDanychUzytkownika().
// Configuration, settings, lock and confirmations live there.
[[nodiscard]] QString FolderProgramu();

// The same decision for an executable lying in exeFolder (no PELMORA_HOME involved).
[[nodiscard]] QString FolderProgramuDla(const QString &exeFolder);

// The user's data folder of the program with a trailing separator: the AppDataLocation of
// the application "pelmora" (~/.local/share/pelmora/), whichever of our executables asks,
// so pelmora and pelmora-tool share it. Created owner-only when missing.
[[nodiscard]] QString FolderDanychUzytkownika();

} // namespace pelmora
