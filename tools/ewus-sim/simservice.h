// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include <QByteArray>
#include <QList>
#include <QString>

#include "simreplies.h"

namespace pelmora::sim {

// One operator account: login, password, NFZ branch, "SWD"/"LEK", identifier, optional TOTP secret (base32).
struct Account
{
    QString login;
    QString password;
    int branch = 1;
    QString type;
    QString ident;
    QString totpSecret;
    bool passwordExpired = false; // login refused with the expired-password fault until changed
    QString passwordExpiresOn;    // "YYYY-MM-DD" named in the login reply; empty for none
};

// Parses "login:password:branch:type:ident[:totpSecret]"; false on a malformed line.
[[nodiscard]] bool parseAccount(const QString &line, Account *account);

struct SimReply
{
    int status = 200;
    QString body;
};

// The service's behaviour without HTTP: sessions, accounts, the patient register. Thread-safe.
class SimService final
{
public:
    SimService(QList<Account> accounts, QList<Patient> patients);

    // 0 = sessions never expire; otherwise a session ends after this many checks.
    void setExpireAfterChecks(int checks) { m_expireAfter = checks; }
    // Marks the account's password expired; false when there is no such login.
    bool setPasswordExpired(const QString &login);
    // The login reply names this day ("YYYY-MM-DD") as the password's expiry.
    bool setPasswordExpiresOn(const QString &login, const QString &date);
    // The account's current password (tests: a change really happened).
    [[nodiscard]] QString password(const QString &login);

    [[nodiscard]] SimReply handleAuth(const QByteArray &body);
    [[nodiscard]] SimReply handleBroker(const QByteArray &body);

    [[nodiscard]] static QList<Patient> defaultPatients();

private:
    struct Session
    {
        QString token;
        int checks = 0;
    };

    [[nodiscard]] Account *find(const std::map<QString, QString> &items, const QString &password);
    [[nodiscard]] SimReply changePassword(const std::map<QString, QString> &items, const QString &oldPassword,
                                          const QString &newPassword, const QString &repeat);

    QList<Account> m_accounts;
    std::map<QString, Patient> m_patients;
    std::map<QString, Session> m_sessions;
    int m_expireAfter = 0;
    std::mutex m_mutex;
};

} // namespace pelmora::sim
