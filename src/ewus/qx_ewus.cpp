// SPDX-License-Identifier: MIT
#include "ewus/qx_ewus.h"

#include <QBuffer>
#include <QDateTime>
#include <QRegularExpression>

#include "ewus/ewusexchange.h"
#include "ewus/ewusrequests.h"
#include "ewus/totp.h"
#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// Login, password change and logout all go to AuthPath; only the insurance check uses BrokerPath.
const auto AuthPath = u"/ws-broker-server-ewus/services/Auth"_s;
const auto BrokerPath = u"/ws-broker-server-ewus/services/ServiceBroker?wsdl"_s;
const auto DefaultServiceUrl = u"https://ewus.nfz.gov.pl"_s;

// Paths for NodeByPath list element names from the root down, separated by backslashes, with
// prefixes included as the service writes them.
const auto FaultPath = u"soapenv:Envelope\\soapenv:Body\\soapenv:Fault\\faultstring"_s;
// This is the fault text the service places in the detail of an authentication error;
// readLoginReply prefers it to the general fault string.
const auto AuthFaultPath =
    u"soapenv:Envelope\\soapenv:Body\\soapenv:Fault\\detail\\ns2:authenticationError\\ns2:faultstring"_s;
const auto HeaderPath = u"soapenv:Envelope\\soapenv:Header"_s;
const auto FaultDetailPath = u"soapenv:Envelope\\soapenv:Body\\soapenv:Fault\\detail"_s;
const auto BodyPath = u"soapenv:Envelope\\soapenv:Body"_s;
const auto PassExpiredCode = u"Client.PassExpiredException"_s;
const auto StatusAnswerPath =
    u"soapenv:Envelope\\soapenv:Body\\ns3:executeServiceReturn\\ns3:payload\\ns3:textload\\ns2:status_cwu_odp"_s;

const auto EnvelopeName = u"soapenv:Envelope"_s;
const auto StatusAnswerName = u"ns2:status_cwu_odp"_s;

// Loads a reply and requires its root element to be closed: the reader accepts a text that ends
// inside open elements, and a cut-off answer must not pass for a complete one.
bool loadComplete(TqxXML &doc, const QString &text, const QString &rootName)
{
    if (!doc.LoadFromString(text))
        return false;
    // A missing root element, or a root still open at the end of the text, both count as
    // unreadable.
    const TqxXMLNode *root = doc.NodeByName(rootName);
    return root && root->HasEndTag();
}

QString childAttr(TqxXMLNode *parent, const QString &child, const QString &attr)
{
    // An absent child, an absent attribute and an empty id all give an empty string.
    TqxXMLNode *node = parent->NodeByName(child);
    TqxXMLAttr *attribute = node ? node->Attr().AttrByName(attr) : nullptr;
    return attribute ? attribute->Value() : QString();
}

// The element written on its own by the node writer, with the settings of the document it came from.
QString writeNode(TqxXMLNode &node, const TqxXML &doc)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    node.SaveToStream(buffer, doc.BuildConfig(), QString());
    const QByteArray &bytes = buffer.data();
    // The writer's bytes are read back in the document's encoding: ANSI through ZAnsi, else as
    // UTF-16 code units of two bytes each.
    if (!doc.Unicode())
        return ZAnsi(bytes);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

QStringView localName(const QString &name)
{
    // lastIndexOf gives -1 when there is no colon, so mid(0) returns the whole name;
    // "ns2:faultstring" gives "faultstring".
    return QStringView(name).mid(name.lastIndexOf(u':') + 1);
}

// Calls visit for every element below node, depth first, until it returns true; deep nesting is
// not followed (the reader accepts it, a fault detail never needs it).
bool anyElement(const TqxXMLNode &node, const std::function<bool(const TqxXMLNode &)> &visit, int depth = 0)
{
    // Recursion stops about 33 levels below the starting node, and deeper elements are never
    // visited.
    if (depth > 32)
        return false;
    for (int i = 0; i < node.Count(); ++i) {
        const TqxXMLNode *child = node.NodeByIndex(i);
        if (child->NodeType() != TqxXMLNodeType::nNormal)
            continue;
        if (visit(*child) || anyElement(*child, visit, depth + 1))
            return true;
    }
    return false;
}

// The first element below node with this local name, whatever its prefix.
const TqxXMLNode *findLocal(const TqxXMLNode &node, QStringView local)
{
    const TqxXMLNode *found = nullptr;
    anyElement(node, [&](const TqxXMLNode &element) {
        if (localName(element.Name()) != local)
            return false;
        found = &element;
        return true;
    });
    return found;
}

// The service's own fault code for an expired password, wherever the detail carries it.
bool passExpired(const TqxXMLNode &detail)
{
    return anyElement(detail, [](const TqxXMLNode &element) {
        // Matched by local name, so the code is found under any prefix and at any depth within the
        // limit.
        return localName(element.Name()) == u"faultcode" && element.Value().trimmed() == PassExpiredCode;
    });
}

// The service's text of a fault: the detail's fault string, else the general one; decoded.
QString faultText(TqxXML &doc)
{
    // The detail's text wins when it decodes to something non-blank; otherwise the general fault
    // string is used.
    if (TqxXMLNode *detail = doc.NodeByPath(FaultDetailPath)) {
        if (const TqxXMLNode *text = findLocal(*detail, u"faultstring"))
            if (const QString decoded = DecodeCharRefs(text->Value()).trimmed(); !decoded.isEmpty())
                return decoded;
    }
    TqxXMLNode *general = doc.NodeByPath(FaultPath);
    return general ? DecodeCharRefs(general->Value()).trimmed() : QString();
}

// A date the login reply gives for the password's expiry ("... hasło wygasa/wygaśnie 2026-12-20",
// also "20-12-2026" or "20.12.2026"); null when the text names none.
QDate expiryDate(const QString &text)
{
    // Without a word stem about expiry no date is taken, so other dates in the login text are
    // ignored.
    if (!text.contains(u"wygas"_s, Qt::CaseInsensitive) && !text.contains(u"wygaś"_s, Qt::CaseInsensitive))
        return {};
    static const QRegularExpression iso(u"(\\d{4})-(\\d{2})-(\\d{2})"_s);
    static const QRegularExpression polish(u"(\\d{2})[.-](\\d{2})[.-](\\d{4})"_s);
    // The year-first form is tried first; with either form, impossible numbers such as month 13
    // give an invalid QDate.
    if (const auto m = iso.match(text); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const auto m = polish.match(text); m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return {};
}

QString attrValue(TqxXMLNode &node, const QString &name)
{
    TqxXMLAttr *attribute = node.Attr().AttrByName(name);
    return attribute ? attribute->Value().left(kMaxDlugoscInformacji) : QString();
}

void readInformacje(TqxXMLNode &pacjent, TDanePacjenta &dane)
{
    TqxXMLNode *lista = pacjent.NodeByName(u"ns2:informacje_dodatkowe"_s);
    if (!lista)
        return;
    for (int i = 0; i < lista->Count(); ++i) {
        TqxXMLNode *node = lista->NodeByIndex(i);
        // Children are matched by their full name, ignoring letter case, so an element under
        // another prefix is not read.
        if (node->NodeType() != TqxXMLNodeType::nNormal ||
            node->Name().compare(u"ns2:informacja"_s, Qt::CaseInsensitive) != 0)
            continue;
        TInformacjaDodatkowa info{attrValue(*node, u"kod"_s), attrValue(*node, u"poziom"_s),
                                  attrValue(*node, u"wartosc"_s)};
        // An element with nothing to show is no information.
        if (info.kod.isEmpty() && info.wartosc.isEmpty())
            continue;
        // The cap counts kept entries only: of 25 non-empty elements, 20 are kept and
        // informacjePominiete becomes 5; empty elements count in neither.
        if (dane.informacje.size() >= kMaxInformacji) {
            ++dane.informacjePominiete;
            continue;
        }
        dane.informacje.append(std::move(info));
    }
}

void readStatus(const QString &answer, TDanePacjenta &dane)
{
    // Any early return leaves the result the caller set, which is dcrBlad after Czysc.
    TqxXML doc;
    if (!loadComplete(doc, answer, StatusAnswerName))
        return;
    TqxXMLNode *status = doc.NodeByPath(u"ns2:status_cwu_odp\\ns2:status_cwu"_s);
    if (!status)
        return;
    // Status 0 means the service does not know the patient, and the rest of the answer is then not
    // read.
    if (status->GetValueIntDf(0) == 0) {
        dane.res = dcrBrakWCWU;
        return;
    }
    TqxXMLNode *pacjent = doc.NodeByPath(u"ns2:status_cwu_odp\\ns2:pacjent"_s);
    // A known status without a patient element stays dcrBlad.
    if (!pacjent)
        return;
    dane.imie = pacjent->NodeValueDf(u"ns2:imie"_s, QString());
    dane.nazwisko = pacjent->NodeValueDf(u"ns2:nazwisko"_s, QString());
    // Only status_ubezp 1 means insured; any other value, and the 0 passed as the default, gives
    // dcrNieUbezpieczony.
    dane.res = pacjent->NodeValueDf(u"ns2:status_ubezp"_s, qint64(0)) == 1 ? dcrOK : dcrNieUbezpieczony;
    if (TqxXMLNode *pesel = doc.NodeByPath(u"ns2:status_cwu_odp\\ns2:numer_pesel"_s))
        dane.pesel = pesel->Value();
    readInformacje(*pacjent, dane);
}

// The TOTP item's value for a base32 secret; nullopt for a secret that does not decode.
std::optional<QString> totpFor(const QString &secret, qint64 now)
{
    // A secret that is not base32 gives nullopt, which both callers report as BadMfaSecret without
    // contacting the service.
    const auto key = base32Decode(secret);
    if (!key)
        return std::nullopt;
    return totpCode(*key, now);
}

const auto BadMfaSecret = u"Nieprawidłowy sekret MFA: oczekiwano tekstu w kodowaniu base32 "
                          "(litery A-Z i cyfry 2-7). Popraw go w konfiguracji."_s;

// Reads a change-password reply: true and the service's text for a change, false and the reason
// for anything else.
bool readChangePasswordReply(const QString &reply, QString &message)
{
    TqxXML doc;
    // The checks run in order: unreadable reply, fault, missing changePasswordReturn; only a reply
    // that gets past all three counts as a change.
    if (!loadComplete(doc, reply, EnvelopeName)) {
        message = u"Serwer eWUŚ zwrócił na zmianę hasła odpowiedź, której nie można odczytać."_s;
        return false;
    }
    if (doc.NodeByPath(FaultPath) || doc.NodeByPath(FaultDetailPath)) {
        message = faultText(doc);
        if (message.isEmpty())
            message = u"Serwer eWUŚ odrzucił zmianę hasła bez podania przyczyny."_s;
        return false;
    }
    TqxXMLNode *body = doc.NodeByPath(BodyPath);
    const TqxXMLNode *answer = body ? findLocal(*body, u"changePasswordReturn") : nullptr;
    if (!answer) {
        message = u"Serwer eWUŚ nie potwierdził zmiany hasła (odpowiedź bez wyniku operacji)."_s;
        return false;
    }
    message = DecodeCharRefs(answer->Value()).trimmed();
    if (message.isEmpty())
        message = u"Hasło zostało zmienione."_s;
    return true;
}

} // namespace

// Configuration comes from the environment: PELMORA_EWUS_CA picks the CA file (an empty name when
// unset) and PELMORA_EWUS_URL the service address, which defaults to DefaultServiceUrl.
Tqx_eWUS::Tqx_eWUS(QObject *AOwner)
    : Tqx_eWUS(MakeHttpsPoster(qEnvironmentVariable("PELMORA_EWUS_CA")),
               qEnvironmentVariable("PELMORA_EWUS_URL", DefaultServiceUrl), AOwner)
{
}

// m_clock gives seconds since the epoch and is read only when a TOTP code is made.
Tqx_eWUS::Tqx_eWUS(std::unique_ptr<EwusPoster> poster, const QString &serviceUrl, QObject *AOwner)
    : QObject(AOwner), m_poster(std::move(poster)), m_serviceUrl(serviceUrl),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

Tqx_eWUS::~Tqx_eWUS() = default;

bool Tqx_eWUS::Zalogowany() const
{
    std::lock_guard lock(m_mutex);
    // Both ids are needed; readLoginReply stores them together or not at all.
    return !FSessionID.isEmpty() && !FTokenID.isEmpty();
}

QString Tqx_eWUS::LoginErrMsg() const
{
    std::lock_guard lock(m_mutex);
    return FLoginErrMsg;
}

QString Tqx_eWUS::exchange(const QString &path, const QString &request)
{
    // Throws Error both when no reply arrives and when ReplyText rejects the reply; every caller
    // holds m_mutex during the call.
    return ReplyText(m_poster->post(EwusUrl(m_serviceUrl, path), request.toUtf8()));
}

bool Tqx_eWUS::Login(const QString &AUserName, const QString &APassword, const QString &AIdentyfikator, bool ALekarz,
                     quint8 AOddzialNFZ, const QString &AMfaSekret)
{
    {
        std::lock_guard lock(m_mutex);
        // State is cleared first, so a failed or rejected login leaves no session, flag or expiry
        // date from before.
        FLoginErrMsg.clear();
        FSessionID.clear();
        FTokenID.clear();
        FHasloWygaslo = false;
        FTerminHasla = QDate();

        // Values are escaped for element text; DOMAIN is the branch as two digits, so 7 gives
        // "07".
        std::map<QString, QString> values{
            {u"USERNAME"_s, EscapeForText(AUserName)},
            {u"DOMAIN"_s, u"%1"_s.arg(AOddzialNFZ, 2, 10, QChar(u'0'))},
            {u"IDNT"_s, EscapeForText(AIdentyfikator)},
            {u"PASSWORD"_s, EscapeForText(APassword)},
        };
        const bool withTotp = !AMfaSekret.isEmpty();
        if (withTotp) {
            // The code is made from the clock at send time, just before the request is built.
            const auto code = totpFor(AMfaSekret, m_clock());
            if (!code) {
                FLoginErrMsg = BadMfaSecret;
                return false;
            }
            values[u"TOTP"_s] = *code;
        }

        QString reply;
        try {
            reply = exchange(AuthPath, FillTemplate(LoginTemplate(ALekarz, AOddzialNFZ, withTotp), values));
        } catch (const Error &e) {
            // Network errors and reply-rule errors become the login message, and the reply is then
            // not parsed.
            FLoginErrMsg = e.message();
            return false;
        }
        // An unreadable reply leaves FLoginErrMsg empty and sets no session, so Login returns
        // false with no message.
        readLoginReply(reply);
    }
    // This is read after the lock block ends, since Zalogowany takes m_mutex itself.
    return Zalogowany();
}

void Tqx_eWUS::readLoginReply(const QString &reply)
{
    TqxXML doc;
    if (!loadComplete(doc, reply, EnvelopeName))
        return;
    if (TqxXMLNode *fault = doc.NodeByPath(FaultPath)) {
        TqxXMLNode *authFault = doc.NodeByPath(AuthFaultPath);
        // The authentication detail's text is preferred; either text is decoded because the
        // service escapes its letters twice.
        FLoginErrMsg = DecodeCharRefs(authFault ? authFault->Value() : fault->Value());
        // An expired password is reported through HasloWygaslo; the password-change envelope needs
        // no session, so ZmienHaslo still works in this state.
        if (TqxXMLNode *detail = doc.NodeByPath(FaultDetailPath); detail && passExpired(*detail)) {
            FHasloWygaslo = true;
            // The general fault string of this fault is a bare code; the detail says it in words.
            if (const QString text = faultText(doc); !authFault && !text.isEmpty())
                FLoginErrMsg = text;
        }
        return;
    }
    TqxXMLNode *header = doc.NodeByPath(HeaderPath);
    if (!header)
        return;
    // Session and token are the id attributes of the ns1-prefixed header children.
    const QString session = childAttr(header, u"ns1:session"_s, u"id"_s);
    const QString token = childAttr(header, u"ns1:authToken"_s, u"id"_s);
    // Half a session is no session.
    if (!session.isEmpty() && !token.isEmpty()) {
        FSessionID = session;
        FTokenID = token;
        // An expiry date is looked for only in a login that produced a session.
        if (TqxXMLNode *body = doc.NodeByPath(BodyPath))
            if (const TqxXMLNode *text = findLocal(*body, u"loginReturn"))
                FTerminHasla = expiryDate(DecodeCharRefs(text->Value()));
    }
}

bool Tqx_eWUS::HasloWygaslo() const
{
    std::lock_guard lock(m_mutex);
    return FHasloWygaslo;
}

QDate Tqx_eWUS::TerminWaznosciHasla() const
{
    std::lock_guard lock(m_mutex);
    return FTerminHasla;
}

void Tqx_eWUS::setWersjaCWU(int wersja)
{
    std::lock_guard lock(m_mutex);
    // Anything but 5 is stored as 2, so WersjaCWU only ever returns 2 or 5.
    FWersjaCWU = wersja == 5 ? 5 : 2;
}

int Tqx_eWUS::WersjaCWU() const
{
    std::lock_guard lock(m_mutex);
    return FWersjaCWU;
}

bool Tqx_eWUS::ZmienHaslo(const QString &AUserName, const QString &AStareHaslo, const QString &ANoweHaslo,
                          const QString &AIdentyfikator, bool ALekarz, quint8 AOddzialNFZ, const QString &AMfaSekret,
                          QString &AKomunikat)
{
    // Cleared first, so that every return leaves either the reason or the confirmation in it.
    AKomunikat.clear();
    {
        // The lock covers the request and the reading of the reply; it is released before Logout,
        // which takes it again.
        std::lock_guard lock(m_mutex);
        // Same values as Login plus NEW_PASSWORD, which the envelope uses for both new-password
        // fields.
        std::map<QString, QString> values{
            {u"USERNAME"_s, EscapeForText(AUserName)},
            {u"DOMAIN"_s, u"%1"_s.arg(AOddzialNFZ, 2, 10, QChar(u'0'))},
            {u"IDNT"_s, EscapeForText(AIdentyfikator)},
            {u"PASSWORD"_s, EscapeForText(AStareHaslo)},
            {u"NEW_PASSWORD"_s, EscapeForText(ANoweHaslo)},
        };
        const bool withTotp = !AMfaSekret.isEmpty();
        if (withTotp) {
            const auto code = totpFor(AMfaSekret, m_clock());
            if (!code) {
                AKomunikat = BadMfaSecret;
                return false;
            }
            values[u"TOTP"_s] = *code;
        }
        QString reply;
        try {
            reply = exchange(AuthPath, FillTemplate(ChangePasswordTemplate(ALekarz, AOddzialNFZ, withTotp), values));
        } catch (const Error &e) {
            AKomunikat = e.message();
            return false;
        }
        // A refusal returns before the flags are cleared and before Logout, so an existing session
        // stays.
        if (!readChangePasswordReply(reply, AKomunikat))
            return false;
        // After a change, the old expiry flag and date no longer apply.
        FHasloWygaslo = false;
        FTerminHasla = QDate();
    }
    // The service takes the new password at the next login.
    Logout();
    return true;
}

void Tqx_eWUS::Logout()
{
    std::lock_guard lock(m_mutex);
    // Logged out already: nothing to end, and the last login's message stays readable.
    if (FSessionID.isEmpty() || FTokenID.isEmpty())
        return;
    // The ids go into attributes of the session header, hence EscapeForAttr.
    const std::map<QString, QString> values{
        {u"SESSION_ID"_s, EscapeForAttr(FSessionID)},
        {u"TOKEN_ID"_s, EscapeForAttr(FTokenID)},
    };
    try {
        (void)exchange(AuthPath, FillTemplate(LogoutTemplate(), values));
    } catch (const Error &) {
        // The session ends on our side whatever the service says.
    }
    // FLoginErrMsg is cleared along with the session, unlike on the early return above.
    FLoginErrMsg.clear();
    FSessionID.clear();
    FTokenID.clear();
}

TDanePacjenta Tqx_eWUS::Sprawdz(const QString &Pesel, QString &rawStr)
{
    std::lock_guard lock(m_mutex);
    // rawStr is emptied first, so when exchange throws, the Error reaches the caller and rawStr
    // stays empty.
    rawStr.clear();
    TDanePacjenta dane;
    dane.Czysc();
    const std::map<QString, QString> values{
        {u"SESSION_ID"_s, EscapeForAttr(FSessionID)},
        {u"TOKEN_ID"_s, EscapeForAttr(FTokenID)},
        {u"PESEL"_s, EscapeForText(Pesel)},
    };
    const QString reply = exchange(BrokerPath, FillTemplate(CheckTemplate(FWersjaCWU), values));
    // The whole reply is kept as rawStr unless the status element can be cut out of it below.
    rawStr = reply;
    {
        TqxXML doc;
        if (loadComplete(doc, reply, EnvelopeName)) {
            // When the status element is found, it is written alone and replaces rawStr, and
            // readStatus parses that text with its own paths starting at ns2:status_cwu_odp.
            if (TqxXMLNode *answer = doc.NodeByPath(StatusAnswerPath))
                rawStr = writeNode(*answer, doc);
        }
    }
    readStatus(rawStr, dane);
    return dane;
}

} // namespace pelmora
