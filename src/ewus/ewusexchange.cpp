// SPDX-License-Identifier: MIT
#include "ewus/ewusexchange.h"

#include <QStringDecoder>

#include "ewus/ewusrequests.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// The production EwusPoster: each post goes through the one HttpsPostClient it owns, with the
// fixed content type and an empty SOAPAction header.
class HttpsPoster final : public EwusPoster
{
public:
    explicit HttpsPoster(const QString &caFile) : m_client(caFile) {}

    HttpReply post(const QString &url, const QByteArray &body) override
    {
        // No SOAP action: the service tells the operations apart by the body.
        return m_client.post(url, body, EwusContentType, {QByteArray("SOAPAction: \"\"")});
    }

private:
    HttpsPostClient m_client;
};

} // namespace

std::unique_ptr<EwusPoster> MakeHttpsPoster(const QString &caFile)
{
    return std::make_unique<HttpsPoster>(caFile);
}

QString ReplyText(const HttpReply &reply)
{
    // Status 500 is let through because the service sends its SOAP faults with it; any other
    // status outside 2xx throws.
    const bool bodyStatus = (reply.status >= 200 && reply.status < 300) || reply.status == 500;
    if (!bodyStatus)
        throw Error(u"Serwer eWUŚ odpowiedział błędem HTTP %1."_s.arg(reply.status));
    // Compared by media type: web servers add parameters ("text/html; charset=...") to their error pages.
    const QByteArray mediaType = reply.contentType.split(';').constFirst().trimmed().toLower();
    // A plain or HTML body means something other than the service answered, whatever the status.
    if (mediaType == "text/plain" || mediaType == "text/html") {
        throw Error(u"Serwer eWUŚ zwrócił odpowiedź typu %1 zamiast odpowiedzi usługi (HTTP %2)."_s.arg(
            QString::fromLatin1(mediaType), QString::number(reply.status)));
    }
    // The whole body is decoded statelessly: any invalid UTF-8 sets hasError, and callers get an
    // empty text instead of a partly decoded reply.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(reply.body);
    if (decoder.hasError())
        return {};
    return text;
}

QString EwusUrl(const QString &serviceUrl, const QString &path)
{
    QString base = serviceUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + path;
}

QString DecodeCharRefs(const QString &text)
{
    return ReplaceDelimited(text, u"&#", u';', [](QStringView number) -> std::optional<QString> {
        int base = 10;
        if (number.startsWith(u'x') || number.startsWith(u'X')) {
            number = number.mid(1);
            base = 16;
        }
        // A sign or more than eight digits is rejected before conversion; "&#x41;" gives hex 41,
        // which is 65, the letter A, while "&#0;", surrogates and values above 0x10FFFF stay as
        // written.
        bool ok = !number.isEmpty() && number.size() <= 8 && number.front() != u'+' && number.front() != u'-';
        const uint code = ok ? number.toUInt(&ok, base) : 0;
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    });
}

} // namespace pelmora
