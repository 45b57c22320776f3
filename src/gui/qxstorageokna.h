// SPDX-License-Identifier: MIT
#pragma once

namespace pelmora {

// Plugs the desktop's windows into the storage components (placement through the window's
// normal geometry and state, the desktop's bounds, the window scale and its dialog). Call once
// after the QApplication exists and before the first window with a storage component shows.
void UruchomUslugiOkien();

} // namespace pelmora
