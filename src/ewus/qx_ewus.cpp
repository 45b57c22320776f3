// SPDX-License-Identifier: MIT
#include "ewus/qx_ewus.h"

#include <QBuffer>
#include <QDateTime>

#include "ewus/ewusexchange.h"
#include "ewus/ewusrequests.h"
#include "ewus/totp.h"
#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

const auto AuthPath = u"/ws-broker-server-ewus/services/Auth"_s;
const auto BrokerPath = u"/ws-broker-server-ewus/services/ServiceBroker?wsdl"_s;
const auto DefaultServiceUrl = u"https://ewus.nfz.gov.pl"_s;

const auto FaultPath = u"soapenv:Envelope\\soapenv:Body\\soapenv:Fault\\faultstring"_s;
const auto AuthFaultPath =
    u"soapenv:Envelope\\soapenv:Body\\soapenv:Fault\\detail\\ns2:authenticationError\\ns2:faultstring"_s;
const auto HeaderPath = u"soapenv:Envelope\\soapenv:Header"_s;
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
    const TqxXMLNode *root = doc.NodeByName(rootName);
    return root && root->HasEndTag();
}

QString childAttr(TqxXMLNode *parent, const QString &child, const QString &attr)
{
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
    if (!doc.Unicode())
        return ZAnsi(bytes);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
}

void readStatus(const QString &answer, TDanePacjenta &dane)
{
    TqxXML doc;
    if (!loadComplete(doc, answer, StatusAnswerName))
        return;
    TqxXMLNode *status = doc.NodeByPath(u"ns2:status_cwu_odp\\ns2:status_cwu"_s);
    if (!status)
        return;
    if (status->GetValueIntDf(0) == 0) {
        dane.res = dcrBrakWCWU;
        return;
    }
    TqxXMLNode *pacjent = doc.NodeByPath(u"ns2:status_cwu_odp\\ns2:pacjent"_s);
    if (!pacjent)
        return;
    dane.imie = pacjent->NodeValueDf(u"ns2:imie"_s, QString());
    dane.nazwisko = pacjent->NodeValueDf(u"ns2:nazwisko"_s, QString());
    dane.res = pacjent->NodeValueDf(u"ns2:status_ubezp"_s, qint64(0)) == 1 ? dcrOK : dcrNieUbezpieczony;
    if (TqxXMLNode *pesel = doc.NodeByPath(u"ns2:status_cwu_odp\\ns2:numer_pesel"_s))
        dane.pesel = pesel->Value();
}

} // namespace

Tqx_eWUS::Tqx_eWUS(QObject *AOwner)
    : Tqx_eWUS(MakeHttpsPoster(qEnvironmentVariable("PELMORA_EWUS_CA")),
               qEnvironmentVariable("PELMORA_EWUS_URL", DefaultServiceUrl), AOwner)
{
}

Tqx_eWUS::Tqx_eWUS(std::unique_ptr<EwusPoster> poster, const QString &serviceUrl, QObject *AOwner)
    : QObject(AOwner), m_poster(std::move(poster)), m_serviceUrl(serviceUrl),
      m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

Tqx_eWUS::~Tqx_eWUS() = default;

bool Tqx_eWUS::Zalogowany() const
{
    std::lock_guard lock(m_mutex);
    return !FSessionID.isEmpty() && !FTokenID.isEmpty();
}

QString Tqx_eWUS::LoginErrMsg() const
{
    std::lock_guard lock(m_mutex);
    return FLoginErrMsg;
}

QString Tqx_eWUS::exchange(const QString &path, const QString &request)
{
    return ReplyText(m_poster->post(EwusUrl(m_serviceUrl, path), request.toUtf8()));
}

bool Tqx_eWUS::Login(const QString &AUserName, const QString &APassword, const QString &AIdentyfikator, bool ALekarz,
                     quint8 AOddzialNFZ, const QString &AMfaSekret)
{
    {
        std::lock_guard lock(m_mutex);
        FLoginErrMsg.clear();
        FSessionID.clear();
        FTokenID.clear();

        std::map<QString, QString> values{
            {u"USERNAME"_s, EscapeForText(AUserName)},
            {u"DOMAIN"_s, u"%1"_s.arg(AOddzialNFZ, 2, 10, QChar(u'0'))},
            {u"IDNT"_s, EscapeForText(AIdentyfikator)},
            {u"PASSWORD"_s, EscapeForText(APassword)},
        };
        const bool withTotp = !AMfaSekret.isEmpty();
        if (withTotp) {
            const auto key = base32Decode(AMfaSekret);
            if (!key) {
                FLoginErrMsg = u"Nieprawidłowy sekret MFA: oczekiwano tekstu w kodowaniu base32 "
                               "(litery A-Z i cyfry 2-7). Popraw go w konfiguracji."_s;
                return false;
            }
            values[u"TOTP"_s] = totpCode(*key, m_clock());
        }

        QString reply;
        try {
            reply = exchange(AuthPath, FillTemplate(LoginTemplate(ALekarz, AOddzialNFZ, withTotp), values));
        } catch (const Error &e) {
            FLoginErrMsg = e.message();
            return false;
        }
        readLoginReply(reply);
    }
    return Zalogowany();
}

void Tqx_eWUS::readLoginReply(const QString &reply)
{
    TqxXML doc;
    if (!loadComplete(doc, reply, EnvelopeName))
        return;
    if (TqxXMLNode *fault = doc.NodeByPath(FaultPath)) {
        TqxXMLNode *authFault = doc.NodeByPath(AuthFaultPath);
        FLoginErrMsg = DecodeCharRefs(authFault ? authFault->Value() : fault->Value());
        return;
    }
    TqxXMLNode *header = doc.NodeByPath(HeaderPath);
    if (!header)
        return;
    const QString session = childAttr(header, u"ns1:session"_s, u"id"_s);
    const QString token = childAttr(header, u"ns1:authToken"_s, u"id"_s);
    // Half a session is no session.
    if (!session.isEmpty() && !token.isEmpty()) {
        FSessionID = session;
        FTokenID = token;
    }
}

void Tqx_eWUS::Logout()
{
    std::lock_guard lock(m_mutex);
    // Logged out already: nothing to end, and the last login's message stays readable.
    if (FSessionID.isEmpty() || FTokenID.isEmpty())
        return;
    const std::map<QString, QString> values{
        {u"SESSION_ID"_s, EscapeForAttr(FSessionID)},
        {u"TOKEN_ID"_s, EscapeForAttr(FTokenID)},
    };
    try {
        (void)exchange(AuthPath, FillTemplate(LogoutTemplate(), values));
    } catch (const Error &) {
        // The session ends on our side whatever the service says.
    }
    FLoginErrMsg.clear();
    FSessionID.clear();
    FTokenID.clear();
}

TDanePacjenta Tqx_eWUS::Sprawdz(const QString &Pesel, QString &rawStr)
{
    std::lock_guard lock(m_mutex);
    rawStr.clear();
    TDanePacjenta dane;
    dane.Czysc();
    const std::map<QString, QString> values{
        {u"SESSION_ID"_s, EscapeForAttr(FSessionID)},
        {u"TOKEN_ID"_s, EscapeForAttr(FTokenID)},
        {u"PESEL"_s, EscapeForText(Pesel)},
    };
    const QString reply = exchange(BrokerPath, FillTemplate(CheckTemplate(), values));
    rawStr = reply;
    {
        TqxXML doc;
        if (loadComplete(doc, reply, EnvelopeName)) {
            if (TqxXMLNode *answer = doc.NodeByPath(StatusAnswerPath))
                rawStr = writeNode(*answer, doc);
        }
    }
    readStatus(rawStr, dane);
    return dane;
}

} // namespace pelmora
