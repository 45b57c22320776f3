// SPDX-License-Identifier: MIT
#include "simreplies.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace pelmora::sim {

namespace {

// The declaration, envelope opening and envelope closing shared by most replies; soapFault writes
// its own declaration with single quotes instead.
const auto Declaration = u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"_s;
const auto EnvelopeOpen = u"<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"_s;
const auto EnvelopeClose = u"</soapenv:Envelope>\n"_s;

// Escapes the characters that would break markup or an attribute in double quotes (&, <, > and ");
// every other character is left unchanged.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// The service sends Polish letters of its fault texts as character references, escaped once more.
QString doublyEscaped(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // ASCII goes through plain escaping. Any other UTF-16 unit becomes a character reference
        // whose ampersand is itself escaped: "ó" (243) becomes "&amp;#243;", so a parser reads the
        // text "&#243;" and the client must unescape it a second time.
        if (c.unicode() < 128)
            out += esc(QString(c));
        else
            out += u"&amp;#%1;"_s.arg(c.unicode());
    }
    return out;
}

// Builds the detailed SOAP fault. general is placed unescaped into the outer faultstring, so each
// caller passes either a fixed ASCII word or text already run through doublyEscaped. Only detail
// is escaped here. errorElement opens and closes the detail element, and errorType becomes its
// xsi:type.
QString fault(const QString &general, const QString &errorElement, const QString &errorType, const QString &localname,
              const QString &faultcode, const QString &detail, const QString &actor)
{
    // Each .arg() is applied to its own fragment before the fragments are joined, so a value
    // containing "%2" is never substituted again by a later fragment's placeholder.
    return Declaration + EnvelopeOpen + u"    <soapenv:Body>\n        <soapenv:Fault>\n"_s +
           u"            <faultcode>soapenv:Server</faultcode>\n            <faultstring>%1</faultstring>\n"_s.arg(
               general) +
           u"            <detail>\n                <ns1:%1 xsi:type=\"ns1:%2\" "
           u"xmlns:ns1=\"http://xml.kamsoft.pl/ws/common\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"_s.arg(errorElement, errorType) +
           u"                    <ns1:location>\n                        <ns1:namespace>nfz.gov.pl/ws/broker/cwu</ns1:namespace>\n"_s +
           u"                        <ns1:localname>%1</ns1:localname>\n                        <ns1:version>5.0</ns1:version>\n"_s
               .arg(localname) +
           u"                    </ns1:location>\n                    <ns1:faultcode>%1</ns1:faultcode>\n"_s.arg(
               faultcode) +
           u"                    <ns1:faultstring>%1</ns1:faultstring>\n"_s.arg(doublyEscaped(detail)) +
           u"                    <ns1:faultactor>%1</ns1:faultactor>\n                </ns1:%2>\n"_s.arg(actor,
                                                                                                         errorElement) +
           u"            </detail>\n        </soapenv:Fault>\n    </soapenv:Body>\n"_s + EnvelopeClose;
}

QString now()
{
    // The current time at a fixed offset of one hour from UTC, with milliseconds, e.g.
    // "2025-02-23T14:05:09.123+01:00"; checkReply takes its first ten characters as the date.
    return QDateTime::currentDateTime().toOffsetFromUtc(3600).toString(Qt::ISODateWithMs);
}

} // namespace

// sessionId and tokenId are inserted unescaped; handleAuth builds them only from hex digits and
// letters, digits, "_" and "-". The "[000] " prefix stays outside doublyEscaped, and a non-empty
// note follows the greeting after one space.
QString loginReply(const QString &sessionId, const QString &tokenId, const QString &note)
{
    return Declaration + EnvelopeOpen +
           u"    <soapenv:Header>\n        <ns1:session id=\"%1\" xmlns:ns1=\"http://xml.kamsoft.pl/ws/common\"/>\n"_s
               .arg(sessionId) +
           u"        <ns1:authToken id=\"%1\" xmlns:ns1=\"http://xml.kamsoft.pl/ws/common\"/>\n    </soapenv:Header>\n"_s
               .arg(tokenId) +
           u"    <soapenv:Body>\n        <ns1:loginReturn xmlns:ns1=\"http://xml.kamsoft.pl/ws/kaas/login_types\">[000] "_s +
           doublyEscaped(note.isEmpty() ? u"Użytkownik został prawidłowo zalogowany."_s
                                        : u"Użytkownik został prawidłowo zalogowany. "_s + note) +
           u"</ns1:loginReturn>\n    </soapenv:Body>\n"_s + EnvelopeClose;
}

QString logoutReply()
{
    return Declaration + EnvelopeOpen +
           u"    <soapenv:Body>\n        <ns1:logoutReturn xmlns:ns1=\"http://xml.kamsoft.pl/ws/kaas/login_types\">"
           "Wylogowany</ns1:logoutReturn>\n    </soapenv:Body>\n"_s +
           EnvelopeClose;
}

// The general text is escaped twice by the caller here, because fault() places it unescaped.
QString authenticationFault()
{
    QString text = fault(doublyEscaped(u"Brak dostępu - nieznany operator lub hasło."_s), u"authenticationError"_s,
                         u"AuthenticationException"_s, u"login"_s, u"Client.AuthenticationException"_s,
                         u"Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe."_s,
                         u"pl.kamsoft.app.ws.broker.cwu.LoginServiceKaas"_s);
    // The real fault names the auth service in its location and uses the prefix ns2.
    text.replace(u"nfz.gov.pl/ws/broker/cwu"_s, u"http://xml.kamsoft.pl/ws/auth"_s);
    // The first replace changes every prefixed tag name; "xmlns:ns1=" contains no "ns1:", so the
    // second replace is needed to rename the namespace declaration too.
    text.replace(u"ns1:"_s, u"ns2:"_s).replace(u"xmlns:ns1="_s, u"xmlns:ns2="_s);
    return text;
}

QString passExpiredFault()
{
    QString text = fault(u"PassExpiredExceptionMsg"_s, u"passExpiredError"_s, u"PassExpiredException"_s, u"login"_s,
                         u"Client.PassExpiredException"_s,
                         u"Hasło operatora wygasło. Przed zalogowaniem należy zmienić hasło."_s,
                         u"pl.kamsoft.app.ws.broker.cwu.LoginServiceKaas"_s);
    // Same location and prefix rewrite as in authenticationFault, so both login faults share one
    // shape.
    text.replace(u"nfz.gov.pl/ws/broker/cwu"_s, u"http://xml.kamsoft.pl/ws/auth"_s);
    text.replace(u"ns1:"_s, u"ns2:"_s).replace(u"xmlns:ns1="_s, u"xmlns:ns2="_s);
    return text;
}

QString inputFault(const QString &text)
{
    QString out = fault(u"InputExceptionMsg"_s, u"inputError"_s, u"InputException"_s, u"changePassword"_s,
                        u"Client.InputException"_s, text, u"pl.kamsoft.app.ws.broker.cwu.LoginServiceKaas"_s);
    // Only the location is rewritten; unlike the two login faults, this reply keeps the ns1
    // prefix.
    out.replace(u"nfz.gov.pl/ws/broker/cwu"_s, u"http://xml.kamsoft.pl/ws/auth"_s);
    return out;
}

// This reply does not use doublyEscaped: the message goes out as literal UTF-8 text inside the
// declared UTF-8 document.
QString changePasswordReply()
{
    // As the real service sends it: Polish letters as they are.
    return u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"_s + EnvelopeOpen +
           u"    <soapenv:Body>\n        <ns1:changePasswordReturn xmlns:ns1=\"http://xml.kamsoft.pl/ws/kaas/login_types\">"
           u"Hasło zostało zmienione. Zmiana zostanie zatwierdzona po powtórnym zalogowaniu operatora."
           u"</ns1:changePasswordReturn>\n    </soapenv:Body>\n"_s +
           EnvelopeClose;
}

QString sessionFault()
{
    // Used both for a logout and for a status check whose session or token does not match, and for
    // a session ended by the check limit.
    return fault(u"SessionExceptionMsg"_s, u"sessionError"_s, u"SessionException"_s, u"checkCWU"_s,
                 u"Client.SessionException"_s,
                 u"Brak sesji operatora. Podano nieistniejący identyfikator lub sesja wygasła."_s,
                 u"pl.kamsoft.app.ws.broker.cwu.BrokerServiceAuth"_s);
}

// A plain fault with an empty detail for malformed or unknown requests; text is escaped once, so
// an operation name echoed from a request cannot inject markup.
QString soapFault(const QString &text)
{
    return u"<?xml version='1.0' encoding='UTF-8'?>\n"_s + EnvelopeOpen +
           u"    <soapenv:Body>\n        <soapenv:Fault>\n            <faultcode>soapenv:Server</faultcode>\n"_s +
           u"            <faultstring>%1</faultstring>\n            <detail/>\n        </soapenv:Fault>\n"_s.arg(
               esc(text)) +
           u"    </soapenv:Body>\n"_s + EnvelopeClose;
}

QString checkReply(const Patient &patient, bool version5)
{
    // Taken once, so the reply date, the operation time and the confirmation date all describe the
    // same moment.
    const QString time = now();
    QString pacjent;
    // The patient block appears only for status 1; for 0 (unknown) and -1 (annulled) the reply
    // carries just the status and the PESEL.
    if (patient.statusCwu == 1) {
        // The confirmation date is today's date with "+01:00" appended, e.g. "2025-02-23+01:00".
        pacjent =
            u"                        <ns2:pacjent>\n"_s +
            u"                            <ns2:data_waznosci_potwierdzenia>%1+01:00</ns2:data_waznosci_potwierdzenia>\n"_s
                .arg(time.left(10)) +
            u"                            <ns2:status_ubezp>%1</ns2:status_ubezp>\n"_s.arg(patient.statusUbezp) +
            u"                            <ns2:imie>%1</ns2:imie>\n"_s.arg(esc(patient.imie)) +
            u"                            <ns2:nazwisko>%1</ns2:nazwisko>\n"_s.arg(esc(patient.nazwisko));
        // Additional information goes out only in version-5 replies and only when the patient has
        // some; an empty list adds no wrapper element.
        if (version5 && !patient.informacje.isEmpty()) {
            pacjent += u"                            <ns2:informacje_dodatkowe>\n"_s;
            for (const Informacja &info : patient.informacje) {
                // All three values are escaped, and since esc() also escapes '"', quotes inside a
                // value cannot end the attribute early.
                pacjent += u"                                <ns2:informacja kod=\"%1\" poziom=\"%2\" wartosc=\"%3\"/>\n"_s.arg(
                    esc(info.kod), esc(info.poziom), esc(info.wartosc));
            }
            pacjent += u"                            </ns2:informacje_dodatkowe>\n"_s;
        }
        pacjent += u"                        </ns2:pacjent>\n"_s;
    }
    // The operation id, the provider block and the whole Signature element are fixed text,
    // identical in every reply and not computed from its content.
    return Declaration + EnvelopeOpen + u"    <soapenv:Body>\n"_s +
           u"        <ns3:executeServiceReturn xsi:type=\"ns3:ServiceResponse\" "
           u"xmlns:ns3=\"http://xml.kamsoft.pl/ws/broker\"\n"
           "                                  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "            <location xmlns=\"http://xml.kamsoft.pl/ws/common\">\n"
           "                <namespace>nfz.gov.pl/ws/broker/cwu</namespace>\n"
           "                <localname>checkCWU</localname>\n"
           "                <version>5.0</version>\n"
           "            </location>\n"_s +
           u"            <ns3:date>%1</ns3:date>\n            <ns3:payload>\n                <ns3:textload>\n"_s.arg(
               time) +
           u"                    <ns2:status_cwu_odp data_czas_operacji=\"%1\"\n"
           "                                        id_operacji=\"L1712M01200000001\"\n"
           "                                        xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\">\n"_s
               .arg(time) +
           u"                        <ns2:status_cwu>%1</ns2:status_cwu>\n"_s.arg(patient.statusCwu) +
           u"                        <ns2:numer_pesel>%1</ns2:numer_pesel>\n"_s.arg(esc(patient.pesel)) +
           u"                        <ns2:system_nfz nazwa=\"eWUS\" wersja=\"test\"/>\n"
           "                        <ns2:swiad>\n"
           "                            <ns2:id_swiad>TEST3</ns2:id_swiad>\n"
           "                            <ns2:id_ow>01</ns2:id_ow>\n"
           "                            <ns2:id_operatora>3</ns2:id_operatora>\n"
           "                        </ns2:swiad>\n"_s +
           pacjent +
           u"                        <Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\n"
           "                            <SignedInfo>\n"
           "                                <CanonicalizationMethod "
           "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
           "                                <SignatureMethod "
           "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>\n"
           "                                <Reference URI=\"\">\n"
           "                                    <Transforms>\n"
           "                                        <Transform "
           "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>\n"
           "                                    </Transforms>\n"
           "                                    <DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>\n"
           "                                    <DigestValue>+9rH2VsAv/4UdB55O7Sn1aRuBKM=</DigestValue>\n"
           "                                </Reference>\n"
           "                            </SignedInfo>\n"
           "                            "
           "<SignatureValue>KJCWdx9wDvDXsqsVLwhMe+wEa6SUmb1iXPwUcbufvhn0G7sq1SkayC/SRi68Qa2D\n"
           "                            </SignatureValue>\n"
           "                        </Signature>\n"
           "                    </ns2:status_cwu_odp>\n"
           "                </ns3:textload>\n"
           "            </ns3:payload>\n"
           "        </ns3:executeServiceReturn>\n"
           "    </soapenv:Body>\n"_s +
           EnvelopeClose;
}

} // namespace pelmora::sim
