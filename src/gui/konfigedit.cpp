// SPDX-License-Identifier: MIT
#include "config/konfig.h"
#include "config/konfiglock.h"
#include "gui/dialogs.h"
#include "gui/konfigeditform.h"
#include "util/errors.h"

namespace pelmora {

namespace {

// Writes the record over the configuration file under its lock, so that no other process
// (pelmora-tool config set) writes in between; the old file stays whole when this fails, and
// the user is told which file and why.
bool ZapiszKonfiguracje(const TKonfig &konfig, const QString &plikKonfiguracji, QWidget *parent)
{
    const TKonfigLock blokada(plikKonfiguracji);
    if (!blokada.locked()) {
        KomunikatBledu(blokada.errorString(), parent);
        return false;
    }
    try {
        konfig.ZapiszDoPliku(plikKonfiguracji);
    } catch (const Error &e) {
        KomunikatBledu(e.message(), parent);
        return false;
    }
    return true;
}

} // namespace

bool EdytujKonfiguracje(TKonfig &kopia, const QString &plikKonfiguracji, QWidget *parent)
{
    if (!kopia.HasloCfg.isEmpty()) {
        QString haslo;
        if (!PodajHaslo(haslo, QStringLiteral("Hasło"), QStringLiteral("Podaj hasło:")))
            return false;
        if (haslo != kopia.HasloCfg) {
            KomunikatBledu(QStringLiteral("Podane hasło jest nieprawidłowe!"), parent);
            return false;
        }
    }

    TKonfigEditForm form(parent);
    form.Ustaw(kopia);
    // The window closes with OK only once the file is saved: after a failed save the user's
    // entries stay in the window to try again or cancel, and the caller's record is untouched.
    TKonfig nowa = kopia;
    form.PrzedZatwierdzeniem = [&] {
        nowa = kopia;
        form.Podaj(nowa);
        return ZapiszKonfiguracje(nowa, plikKonfiguracji, &form);
    };
    if (form.exec() != QDialog::Accepted)
        return false;
    kopia = nowa;
    return true;
}

} // namespace pelmora
