// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QWidget;

namespace pelmora {

class TKonfig;

// The way into the configuration: asks for the settings password when one is set, shows
// the configuration dialog on the copy and, on OK, saves the copy to plikKonfiguracji
// (atomically, under the file's lock). True when the user confirmed and the file was
// saved; the caller then applies the copy. False when the password was wrong or
// cancelled, the dialog was cancelled or the save failed (the error box was shown and the
// old file kept).
bool EdytujKonfiguracje(TKonfig &kopia, const QString &plikKonfiguracji, QWidget *parent);

} // namespace pelmora
