// SPDX-License-Identifier: MIT
#include "config/konfig.h"
#include "config/konfiglock.h"
#include "entitlement/checkservice.h"
#include "gui/dialogs.h"
#include "gui/konfigeditform.h"
#include "gui/zmianahasla.h"
#include "util/errors.h"

#include <QLineEdit>

namespace pelmora {

namespace {

bool ZapiszKonfiguracje(const TKonfig &konfig, const QString &plikKonfiguracji, QWidget *parent)
{
    const QString blad = ZapiszKonfiguracjePodBlokada(konfig, plikKonfiguracji);
    if (blad.isEmpty())
        return true;
    KomunikatBledu(blad, parent);
    return false;
}

// The items the service logs in with; a password change is made for these.
bool TeSameDaneLogowania(const TKonfig &a, const TKonfig &b)
{
    return a.Login == b.Login && a.SW_ID == b.SW_ID && a.Lekarz == b.Lekarz && a.Oddzial() == b.Oddzial() &&
           a.MFA_Sekret == b.MFA_Sekret;
}

} // namespace

QString ZapiszKonfiguracjePodBlokada(const TKonfig &konfig, const QString &plikKonfiguracji)
{
    // Under the file's lock, so that no other process (pelmora-tool config set) writes in
    // between; the old file stays whole when this fails.
    const TKonfigLock blokada(plikKonfiguracji);
    if (!blokada.locked())
        return blokada.errorString();
    try {
        konfig.ZapiszDoPliku(plikKonfiguracji);
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

bool SprawdzHasloKonfiguracji(const TKonfig &konfig, QWidget *parent)
{
    if (konfig.HasloCfg.isEmpty())
        return true;
    QString haslo;
    if (!PodajHaslo(haslo, QStringLiteral("Hasło"), QStringLiteral("Podaj hasło:")))
        return false;
    if (haslo != konfig.HasloCfg) {
        KomunikatBledu(QStringLiteral("Podane hasło jest nieprawidłowe!"), parent);
        return false;
    }
    return true;
}

bool EdytujKonfiguracje(TKonfig &kopia, const QString &plikKonfiguracji, QWidget *parent, TSerwisSprawdzania *serwis)
{
    if (!SprawdzHasloKonfiguracji(kopia, parent))
        return false;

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
    if (serwis) {
        form.ZmianaHasla = [&] {
            // The change is made for the account in effect: login items edited in the window
            // but not saved would name another one.
            TKonfig wOknie = kopia;
            form.Podaj(wOknie);
            if (!TeSameDaneLogowania(wOknie, serwis->KopiaKonfiguracji())) {
                KomunikatBledu(QStringLiteral("Dane logowania do eWUŚ w tym oknie różnią się od zapisanych. "
                                              "Zatwierdź najpierw konfigurację przyciskiem OK, a potem zmień hasło."),
                               &form);
                return;
            }
            if (!ZmienHasloEWUS(*serwis, plikKonfiguracji, &form))
                return;
            // The file and the service hold the new password; the window shows it too, so that
            // OK does not put the old one back.
            form.ePass->setText(serwis->KopiaKonfiguracji().Pass);
        };
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    kopia = nowa;
    return true;
}

} // namespace pelmora
