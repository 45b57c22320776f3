// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace pelmora {

// Full path of the running executable.
[[nodiscard]] QString SciezkaProgramu();

// "The program's folder" with a trailing separator: PELMORA_HOME when set, else the
// executable's folder. Configuration, settings, lock and confirmations live there.
[[nodiscard]] QString FolderProgramu();

} // namespace pelmora
