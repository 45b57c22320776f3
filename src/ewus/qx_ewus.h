// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QDate>
#include <QObject>
#include <QString>

#include "ewus/ewustypes.h"

namespace pelmora {

class EwusPoster;

// The program's client of the NFZ eWUŚ service: logs in, checks one PESEL at a time within the
// session, logs out. Request texts are fixed templates; replies are read by fixed element paths.
// Calls are serialised internally, so a Logout from another thread waits for a running check.
class Tqx_eWUS final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Zalogowany READ Zalogowany)
    Q_PROPERTY(QString LoginErrMsg READ LoginErrMsg)

public:
    using TDataCheckRes = pelmora::TDataCheckRes;
    using TDanePacjenta = pelmora::TDanePacjenta;
    using Clock = std::function<qint64()>; // seconds since the Unix epoch

    // Talks HTTPS to PELMORA_EWUS_URL, trusting PELMORA_EWUS_CA (or the system's CA store).
    explicit Tqx_eWUS(QObject *AOwner = nullptr);
    // Talks through the given poster to serviceUrl (tests).
    Tqx_eWUS(std::unique_ptr<EwusPoster> poster, const QString &serviceUrl, QObject *AOwner = nullptr);
    ~Tqx_eWUS() override;

    // ALekarz: doctor ("LEK") rather than provider ("SWD"); AOddzialNFZ: NFZ branch 1..16;
    // AMfaSekret: base32 TOTP secret, empty when the account has no second factor.
    bool Login(const QString &AUserName, const QString &APassword, const QString &AIdentyfikator, bool ALekarz,
               quint8 AOddzialNFZ, const QString &AMfaSekret = {});
    // Ends the session if there is one; never fails, always ends logged out.
    void Logout();
    // Throws Error when the exchange fails; otherwise rawStr gets the confirmation text.
    TDanePacjenta Sprawdz(const QString &Pesel, QString &rawStr);

    // Changes the operator's password through the auth service, with the same login items as Login
    // (no session needed: an expired password can be changed). True when the service took it;
    // AKomunikat gets the service's text (success) or the reason (fault text decoded, transport
    // error, unreadable reply). After a change the session, if any, is ended, so the next check
    // logs in with the new password.
    bool ZmienHaslo(const QString &AUserName, const QString &AStareHaslo, const QString &ANoweHaslo,
                    const QString &AIdentyfikator, bool ALekarz, quint8 AOddzialNFZ, const QString &AMfaSekret,
                    QString &AKomunikat);

    [[nodiscard]] bool Zalogowany() const;
    [[nodiscard]] QString LoginErrMsg() const;
    // The last login failed because the operator's password expired ("Client.PassExpiredException").
    [[nodiscard]] bool HasloWygaslo() const;
    // The day the password expires when the last successful login's reply said so; null otherwise.
    [[nodiscard]] QDate TerminWaznosciHasla() const;

    // The check version: 2 (default, the requests of old) or 5 (additional informations).
    void setWersjaCWU(int wersja);
    [[nodiscard]] int WersjaCWU() const;

    // The clock for TOTP codes (tests).
    void setClock(Clock clock) { m_clock = std::move(clock); }

private:
    [[nodiscard]] QString exchange(const QString &path, const QString &request);
    void readLoginReply(const QString &reply);

    std::unique_ptr<EwusPoster> m_poster;
    QString m_serviceUrl;
    Clock m_clock;
    mutable std::mutex m_mutex;
    QString FTokenID;
    QString FSessionID;
    QString FLoginErrMsg;
    bool FHasloWygaslo = false;
    QDate FTerminHasla;
    int FWersjaCWU = 2;
};

} // namespace pelmora
