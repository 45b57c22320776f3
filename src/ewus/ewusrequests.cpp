// SPDX-License-Identifier: MIT
#include "ewus/ewusrequests.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// Sent as one line, starting with the declaration (no encoding: the body is UTF-8).
const auto EnvelopeOpen =
    uR"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"_s;
const auto EnvelopeClose = u"</SOAP-ENV:Envelope>"_s;
// This session header is used for calls after login; both ids go into attributes, so their values
// need EscapeForAttr.
const auto SessionHeader =
    uR"(<SOAP-ENV:Header><session xmlns="http://xml.kamsoft.pl/ws/common" id="${SESSION_ID}"/><authToken xmlns="http://xml.kamsoft.pl/ws/common" id="${TOKEN_ID}"/></SOAP-ENV:Header>)"_s;

// Name and value are inserted verbatim, so value must be either a placeholder or a text that is
// already escaped.
QString item(const QString &name, const QString &value)
{
    return u"<item><name>%1</name><value><stringValue>%2</stringValue></value></item>"_s.arg(name, value);
}

} // namespace

// The branches listed here get the type and identifier items in the login and password-change
// credentials; every other number gets neither.
bool OddzialZTypemIIdentyfikatorem(int oddzialNFZ)
{
    switch (oddzialNFZ) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 8:
    case 9:
    case 11:
    case 12:
        return true;
    default:
        return false;
    }
}

namespace {

// Builds the credentials shared by login and password change: login and domain always, then type
// and identifier for the listed branches, then the TOTP item when withTotp.
QString credentialItems(bool lekarz, int oddzialNFZ, bool withTotp)
{
    QString credentials = item(u"login"_s, u"${USERNAME}"_s) + item(u"domain"_s, u"${DOMAIN}"_s);
    if (OddzialZTypemIIdentyfikatorem(oddzialNFZ)) {
        // lekarz picks both the type value and the name of the identifier item, so the two always
        // agree.
        credentials += item(u"type"_s, lekarz ? u"LEK"_s : u"SWD"_s);
        credentials += item(lekarz ? u"idntLek"_s : u"idntSwd"_s, u"${IDNT}"_s);
    }
    if (withTotp)
        credentials += item(u"mfaTotp"_s, u"${TOTP}"_s);
    return credentials;
}

} // namespace

QString LoginTemplate(bool lekarz, int oddzialNFZ, bool withTotp)
{
    const QString credentials = credentialItems(lekarz, oddzialNFZ, withTotp);
    return EnvelopeOpen + u"<SOAP-ENV:Body><login xmlns=\"http://xml.kamsoft.pl/ws/kaas/login_types\"><credentials>"_s +
           credentials + u"</credentials><password>${PASSWORD}</password></login></SOAP-ENV:Body>"_s + EnvelopeClose;
}

QString ChangePasswordTemplate(bool lekarz, int oddzialNFZ, bool withTotp)
{
    return EnvelopeOpen +
           u"<SOAP-ENV:Body><changePassword xmlns=\"http://xml.kamsoft.pl/ws/kaas/login_types\"><credentials>"_s +
           credentialItems(lekarz, oddzialNFZ, withTotp) +
           u"</credentials><oldPassword>${PASSWORD}</oldPassword><newPassword>${NEW_PASSWORD}</newPassword>"
           u"<newPasswordRepeat>${NEW_PASSWORD}</newPasswordRepeat></changePassword></SOAP-ENV:Body>"_s +
           EnvelopeClose;
}

QString LogoutTemplate()
{
    return EnvelopeOpen + SessionHeader +
           u"<SOAP-ENV:Body><logout xmlns=\"http://xml.kamsoft.pl/ws/kaas/login_types\"/></SOAP-ENV:Body>"_s +
           EnvelopeClose;
}

QString CheckTemplate(int wersja)
{
    // Only exactly 5 selects version 5; 2, 0 or any other number builds the version-2 request.
    const bool v5 = wersja == 5;
    return EnvelopeOpen + SessionHeader +
           uR"(<SOAP-ENV:Body><ns1:executeService xmlns:ns1="http://xml.kamsoft.pl/ws/broker">)"
           uR"(<location xmlns="http://xml.kamsoft.pl/ws/common"><namespace>nfz.gov.pl/ws/broker/cwu</namespace>)"_s +
           (v5 ? u"<localname>checkCWU</localname><version>5.0</version><id>1</id></location>"_s
               : u"<localname>checkCWU</localname><version>2.0</version><id>1</id></location>"_s) +
           u"<ns1:date/><ns1:payload><ns1:textload>"_s +
           (v5 ? uR"(<ewus:status_cwu_pyt xmlns:ewus="https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5">)"_s
               : uR"(<ewus:status_cwu_pyt xmlns:ewus="https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v2">)"_s) +
           uR"(<ewus:numer_pesel>${PESEL}</ewus:numer_pesel><ewus:system_swiad nazwa="eWUS" wersja="2012.07.1.0"/>)"
           uR"(</ewus:status_cwu_pyt></ns1:textload></ns1:payload></ns1:executeService></SOAP-ENV:Body>)"_s +
           EnvelopeClose;
}

// Quotes are left as they are, so the result fits element text only.
QString EscapeForText(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString EscapeForAttr(const QString &value)
{
    // Text is escaped first and double quotes after, so the "&" of each "&quot;" is not escaped a
    // second time.
    return EscapeForText(value).replace(u'"', u"&quot;"_s);
}

QString ReplaceDelimited(const QString &text, QStringView open, QChar close,
                         const std::function<std::optional<QString>(QStringView inner)> &replacement)
{
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    // Each round copies the text before the next open, then either the replacement or open itself.
    while (pos < text.size()) {
        const qsizetype start = text.indexOf(open, pos);
        const qsizetype end = start < 0 ? -1 : text.indexOf(close, start + open.size());
        // When no open is left, or an open has no close after it, the rest goes out unchanged.
        if (end < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, start - pos);
        const auto inner = QStringView(text).mid(start + open.size(), end - start - open.size());
        if (const std::optional<QString> value = replacement(inner)) {
            out += *value;
            // Scanning resumes after close, so an inserted value is never scanned again.
            pos = end + 1;
        } else {
            out += open;
            // On rejection only open is copied and scanning resumes right after it, so the inner
            // text and close come out as ordinary text and a later open inside them can still
            // match; "a${X}b" with X unknown stays "a${X}b".
            pos = start + open.size();
        }
    }
    return out;
}

// With A mapped to "${B}" and B mapped to "x", "${A}-${B}" gives "${B}-x", because inserted text
// is not rescanned.
QString FillTemplate(const QString &templ, const std::map<QString, QString> &values)
{
    return ReplaceDelimited(templ, u"${", u'}', [&values](QStringView name) -> std::optional<QString> {
        // Names are matched exactly, letter case included, as std::map keys.
        const auto it = values.find(name.toString());
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    });
}

} // namespace pelmora
