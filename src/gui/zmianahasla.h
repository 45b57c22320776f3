// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

namespace pelmora {

class TSerwisSprawdzania;

// Why the service would refuse the new password, as its own fault texts state its rules; empty
// when the three texts may be sent.
[[nodiscard]] QString SprawdzNoweHaslo(const QString &stare, const QString &nowe, const QString &powtorzone);

// The eWUŚ password change: old password (the stored one to begin with), new one twice, all
// masked. OK checks the rules here, then changes the password through the check service off the
// main thread (after a running check, before the next one) while the window stays responsive. On
// success the configuration file gets the new password, the service's text is shown and the window
// closes; on failure the service's reason is shown, nothing is stored and the window stays open.
class TZmianaHaslaForm final : public QDialog
{
    Q_OBJECT

public:
    TZmianaHaslaForm(TSerwisSprawdzania &serwis, QString plikKonfiguracji, QWidget *parent = nullptr);
    // Waits for a running change.
    ~TZmianaHaslaForm() override;

    QLabel *lOpis = nullptr;
    QLabel *lStare = nullptr;
    QLineEdit *eStare = nullptr;
    QLabel *lNowe = nullptr;
    QLineEdit *eNowe = nullptr;
    QLabel *lNowe2 = nullptr;
    QLineEdit *eNowe2 = nullptr;
    QLabel *lPostep = nullptr;
    QPushButton *bbOK = nullptr;
    QPushButton *bbAnuluj = nullptr;

    // True while the service is asked.
    [[nodiscard]] bool zajety() const { return m_watek != nullptr; }
    // The service took the new password.
    [[nodiscard]] bool zmienione() const { return m_zmienione; }

signals:
    // The service has answered and its answer was shown (ok: the password was changed).
    void zmianaZakonczona(bool ok);

public slots:
    void reject() override;

private:
    void bbOKClick();
    void poZmianie(bool ok, const QString &komunikat);
    void ustawZajety(bool zajety);

    TSerwisSprawdzania &m_serwis;
    QString m_plik;
    QThread *m_watek = nullptr;
    bool m_zmienione = false;
};

// Shows the change window for the configured operator. True when the service took the new
// password (the service then holds it and is logged out; the file holds it unless saving failed,
// which was reported).
bool ZmienHasloEWUS(TSerwisSprawdzania &serwis, const QString &plikKonfiguracji, QWidget *parent);

} // namespace pelmora
