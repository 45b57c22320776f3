// SPDX-License-Identifier: MIT
#include "simservice.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include "ewus/totp.h"

using namespace Qt::StringLiterals;

namespace pelmora::sim {

namespace {

// What a request carries, read without regard to prefixes.
struct Request
{
    // The local name of the first start element after Body, e.g. "login" or "executeService"; it
    // stays empty when Body has no child.
    QString operation; // first element inside the Body
    QString sessionId;
    QString tokenId;
    // Filled from name/stringValue pairs: each stringValue is stored under the text of the name
    // element read most recently before it.
    std::map<QString, QString> items; // login credentials by name
    QString password;
    QString oldPassword;
    QString newPassword;
    QString newPasswordRepeat;
    QString pesel;
    bool version5 = false; // the status question is in the version-5 namespace
    // Set after the whole document has been read, so an error from readElementText counts as well.
    bool wellFormed = false;
};

// Elements are matched by local name only, anywhere in the document, so a "session" element in the
// header and one in the body are treated alike. A later match overwrites an earlier one.
Request readRequest(const QByteArray &body)
{
    Request request;
    QXmlStreamReader xml(body);
    bool inBody = false;
    QString itemName;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"Body") {
            inBody = true;
        } else if (inBody && request.operation.isEmpty()) {
            request.operation = name.toString();
        }
        if (name == u"session") {
            request.sessionId = xml.attributes().value(u"id"_s).toString();
        } else if (name == u"authToken") {
            request.tokenId = xml.attributes().value(u"id"_s).toString();
        } else if (name == u"name") {
            itemName = xml.readElementText();
        } else if (name == u"stringValue") {
            request.items[itemName] = xml.readElementText();
        } else if (name == u"password") {
            request.password = xml.readElementText();
        } else if (name == u"oldPassword") {
            request.oldPassword = xml.readElementText();
        } else if (name == u"newPassword") {
            request.newPassword = xml.readElementText();
        } else if (name == u"newPasswordRepeat") {
            request.newPasswordRepeat = xml.readElementText();
        } else if (name == u"status_cwu_pyt") {
            request.version5 = xml.namespaceUri().endsWith(u"/status_cwu/v5");
        } else if (name == u"numer_pesel") {
            request.pesel = xml.readElementText();
        }
    }
    request.wellFormed = !xml.hasError();
    return request;
}

// Draws each character independently and uniformly from alphabet with the system generator; an
// empty alphabet must not be passed, because bounded(0) has no valid result.
QString randomId(int length, QStringView alphabet)
{
    QString id;
    for (int i = 0; i < length; ++i)
        id += alphabet[QRandomGenerator::system()->bounded(static_cast<int>(alphabet.size()))];
    return id;
}

// For these branch numbers find() also demands a matching type item and identifier item; for the
// other branches both are ignored.
bool isExtendedBranch(int branch)
{
    return branch == 1 || branch == 4 || branch == 5 || branch == 6 || branch == 8 || branch == 9 || branch == 11 ||
           branch == 12;
}

// Accepts the code for the previous, current and next 30-second step, so a client clock off by up
// to one step still logs in. A secret that does not decode as base32 rejects every code.
bool totpMatches(const QString &secret, const QString &code)
{
    const auto key = base32Decode(secret);
    if (!key)
        return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const qint64 skew : {-30, 0, 30}) {
        if (totpCode(*key, now + skew) == code)
            return true;
    }
    return false;
}

// The rules the service states when it refuses a new password.
QString passwordRuleProblem(const QString &oldPassword, const QString &password)
{
    // The first rule checked: a new password equal to the old one is refused before length or
    // character classes are looked at.
    if (password == oldPassword)
        return u"Nowe hasło musi być inne niż dotychczasowe."_s;
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool special = false;
    for (const QChar c : password) {
        lower = lower || c.isLower();
        upper = upper || c.isUpper();
        digit = digit || c.isDigit();
        // A special character is anything that is neither a letter, a digit nor whitespace, e.g.
        // "!" or "_".
        special = special || (!c.isLetterOrNumber() && !c.isSpace());
    }
    // "Abcdefg1" passes. "abcdefg1" fails (no upper-case letter), "Abcdefgh" fails (no digit or
    // special character) and "Abc1!" fails (too short). The length counts UTF-16 units.
    if (password.size() < 8 || !lower || !upper || !(digit || special))
        return u"Nowe hasło nie spełnia wymagań: musi mieć co najmniej 8 znaków, w tym małą i wielką literę "
               "oraz cyfrę lub znak specjalny."_s;
    // An empty string means the password is acceptable; changePassword relies on that.
    return {};
}

} // namespace

bool parseAccount(const QString &line, Account *account)
{
    // The password is a field split on ':', so it cannot contain a colon. "jan:Secret1:7:SWD:123"
    // gives branch 7 and no TOTP secret.
    const QStringList parts = line.split(u':');
    if (parts.size() < 5 || parts.size() > 6)
        return false;
    bool ok = false;
    account->login = parts[0];
    account->password = parts[1];
    account->branch = parts[2].toInt(&ok);
    account->type = parts[3];
    account->ident = parts[4];
    // value(5) yields an empty string when there are only five fields, which find() treats as "no
    // second factor".
    account->totpSecret = parts.value(5);
    // The fields are written even when false is returned, so the caller must discard the account
    // on failure.
    return ok && account->branch >= 1 && account->branch <= 16;
}

SimService::SimService(QList<Account> accounts, QList<Patient> patients) : m_accounts(std::move(accounts))
{
    // Keyed by PESEL; when two patients share a PESEL, the later one replaces the earlier.
    for (const Patient &patient : patients)
        m_patients[patient.pesel] = patient;
}

namespace {
const auto UkrText = u"Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy Ustawy z dnia 12 marca "
                     "2022 r. o pomocy obywatelom Ukrainy w związku z konfliktem zbrojnym na terytorium tego państwa"_s;
} // namespace

QList<Patient> SimService::defaultPatients()
{
    // Covers each status value and each information layout. The fourth entry puts an ampersand,
    // quotes, angle brackets, CR LF and an escape character into the name and the information, to
    // exercise escaping in checkReply.
    return {
        {u"79060804378"_s, 1, 1, u"ImięTAK"_s, u"NazwiskoTAK"_s, {}},
        {u"55021562501"_s, 1, 0, u"ImięNIE"_s, u"NazwiskoNIE"_s, {}},
        {u"00060958187"_s, -1, 0, {}, {}, {}},
        {u"44051401359"_s,
         1,
         1,
         u"Łucja"_s,
         u"Żółć & <Gęślą> \"Jaźń\""_s,
         {{u"<b>UKR</b>"_s, u"I"_s, u"a & \"b\"\r\n\x1b[31m<i>c</i>"_s}}},
        {u"02070803628"_s, 1, 1, u"Anna"_s, u"Kowalska"_s, {}},
        // Version-5 answers carry their additional informations, as the real service's do.
        {u"03070665355"_s, 1, 1, u"ImięUKR"_s, u"NazwiskoUKR"_s, {{u"UKR"_s, u"I"_s, UkrText}}},
        {u"02082642235"_s,
         1,
         1,
         u"ImięUKR"_s,
         u"NazwiskoUKR"_s,
         {{u"UKR"_s, u"I"_s, UkrText},
          {u"IZOLACJA DOMOWA"_s, u"O"_s, u"Pacjent podlega izolacji domowej do dnia 23-02-2025"_s}}},
        {u"00032948271"_s,
         1,
         1,
         u"ImięTAK"_s,
         u"NazwiskoTAK"_s,
         {{u"KWARANTANNA-COVID19"_s, u"O"_s, u"Pacjent objęty kwarantanną do dnia 06-12-2020"_s}}},
    };
}

bool SimService::setPasswordExpired(const QString &login)
{
    std::lock_guard lock(m_mutex);
    // Only the first account with this login is changed; the flag stays set until changePassword
    // succeeds.
    for (Account &account : m_accounts) {
        if (account.login == login) {
            account.passwordExpired = true;
            return true;
        }
    }
    return false;
}

bool SimService::setPasswordExpiresOn(const QString &login, const QString &date)
{
    std::lock_guard lock(m_mutex);
    for (Account &account : m_accounts) {
        if (account.login == login) {
            account.passwordExpiresOn = date;
            return true;
        }
    }
    return false;
}

QString SimService::password(const QString &login)
{
    std::lock_guard lock(m_mutex);
    for (const Account &account : std::as_const(m_accounts)) {
        if (account.login == login)
            return account.password;
    }
    // An unknown login and an empty password both give an empty string.
    return {};
}

// Must be called with m_mutex held; the returned pointer points into m_accounts and is used only
// while that lock is held.
Account *SimService::find(const std::map<QString, QString> &items, const QString &password)
{
    const auto item = [&items](const QString &name) {
        const auto it = items.find(name);
        return it == items.end() ? QString() : it->second;
    };
    for (Account &account : m_accounts) {
        // The domain item must be the branch as two zero-padded digits: branch 7 matches "07" but
        // not "7".
        if (account.login != item(u"login"_s) || account.password != password ||
            u"%1"_s.arg(account.branch, 2, 10, QChar(u'0')) != item(u"domain"_s))
            continue;
        if (isExtendedBranch(account.branch)) {
            // A "LEK" account is checked against the idntLek item; every other type is checked
            // against idntSwd.
            const QString identItem = account.type == u"LEK" ? u"idntLek"_s : u"idntSwd"_s;
            if (item(u"type"_s) != account.type || item(identItem) != account.ident)
                continue;
        }
        // Accounts without a secret skip the second factor; with one, the mfaTotp item must match
        // a current code.
        if (!account.totpSecret.isEmpty() && !totpMatches(account.totpSecret, item(u"mfaTotp"_s)))
            continue;
        // passwordExpired is not checked here, so an account with an expired password can still be
        // found, and therefore can still change its password.
        return &account;
    }
    return nullptr;
}

SimReply SimService::changePassword(const std::map<QString, QString> &items, const QString &oldPassword,
                                    const QString &newPassword, const QString &repeat)
{
    // The old password is checked first, so wrong credentials give the authentication fault even
    // when the new passwords also differ or break the rules.
    Account *account = find(items, oldPassword);
    if (!account)
        return {500, authenticationFault()};
    if (newPassword != repeat)
        return {500, inputFault(u"Nowe hasło i jego powtórzenie są różne."_s)};
    if (const QString problem = passwordRuleProblem(oldPassword, newPassword); !problem.isEmpty())
        return {500, inputFault(problem)};
    // On success both expiry markers are cleared; sessions already open are left as they are.
    account->password = newPassword;
    account->passwordExpired = false;
    account->passwordExpiresOn.clear();
    return {200, changePasswordReply()};
}

SimReply SimService::handleAuth(const QByteArray &body)
{
    const Request request = readRequest(body);
    // Malformed XML is answered before the lock is taken, since no shared state is touched.
    if (!request.wellFormed)
        return {500, soapFault(u"Niepoprawny dokument XML żądania."_s)};
    std::lock_guard lock(m_mutex);
    if (request.operation == u"login") {
        const Account *account = find(request.items, request.password);
        if (!account)
            return {500, authenticationFault()};
        // Tested only after the credentials matched, so a wrong password gets the authentication
        // fault and not the expiry fault.
        if (account->passwordExpired)
            return {500, passExpiredFault()};
        const QString note = account->passwordExpiresOn.isEmpty()
                                 ? QString()
                                 : u"Hasło wygasa dnia %1."_s.arg(account->passwordExpiresOn);
        const QString session = randomId(32, u"0123456789ABCDEF");
        const QString token = randomId(22, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-");
        // The check counter starts at zero; handleBroker counts against it.
        m_sessions[session] = Session{token, 0};
        return {200, loginReply(session, token, note)};
    }
    if (request.operation == u"changePassword")
        return changePassword(request.items, request.oldPassword, request.newPassword, request.newPasswordRepeat);
    if (request.operation == u"logout") {
        const auto it = m_sessions.find(request.sessionId);
        // A logout needs both the session id and the token issued with it; a matching id with
        // another token is refused and leaves the session open.
        if (it == m_sessions.end() || it->second.token != request.tokenId)
            return {500, sessionFault()};
        m_sessions.erase(it);
        return {200, logoutReply()};
    }
    // The unknown operation name is echoed; soapFault escapes it. An empty name means Body had no
    // child element.
    return {500, soapFault(u"Nieznana operacja: "_s + request.operation)};
}

SimReply SimService::handleBroker(const QByteArray &body)
{
    const Request request = readRequest(body);
    if (!request.wellFormed || request.operation != u"executeService")
        return {500, soapFault(u"Niepoprawne żądanie usługi."_s)};
    std::lock_guard lock(m_mutex);
    const auto it = m_sessions.find(request.sessionId);
    if (it == m_sessions.end() || it->second.token != request.tokenId)
        return {500, sessionFault()};
    // The counter is incremented before the comparison. With a limit of 2, the first two checks
    // are answered; the third raises the count to 3, which ends the session, and every later check
    // then finds no session.
    if (m_expireAfter > 0 && ++it->second.checks > m_expireAfter) {
        m_sessions.erase(it);
        return {500, sessionFault()};
    }
    const auto patient = m_patients.find(request.pesel);
    if (patient != m_patients.end())
        return {200, checkReply(patient->second, request.version5)};
    // An unknown PESEL is answered with 200 and status 0, so the reply carries no patient block
    // and no additional information.
    return {200, checkReply(Patient{request.pesel, 0, 0, {}, {}, {}})};
}

} // namespace pelmora::sim
