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

    [[nodiscard]] SimReply handleAuth(const QByteArray &body);
    [[nodiscard]] SimReply handleBroker(const QByteArray &body);

    [[nodiscard]] static QList<Patient> defaultPatients();

private:
    struct Session
    {
        QString token;
        int checks = 0;
    };

    [[nodiscard]] bool accepts(const std::map<QString, QString> &items, const QString &password) const;

    QList<Account> m_accounts;
    std::map<QString, Patient> m_patients;
    std::map<QString, Session> m_sessions;
    int m_expireAfter = 0;
    std::mutex m_mutex;
};

} // namespace pelmora::sim
