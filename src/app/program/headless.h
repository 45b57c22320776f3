// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// True when the command line holds -HEADLESS (any case, with or without ":value").
[[nodiscard]] bool CzyBezOkna(int argc, char *argv[]);

// The program without window, tray or display: the check service, its upload timer and the web
// front end, until SIGINT or SIGTERM. Creates its own QCoreApplication; returns the exit code.
int UruchomBezOkna(int argc, char *argv[]);

} // namespace pelmora
