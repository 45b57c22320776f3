// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include <QByteArray>
#include <QString>

#include "net/httpspost.h"

namespace pelmora {

// The SOAP 1.1 content type of every request.
inline constexpr char EwusContentType[] = "text/xml; charset=\"utf-8\"";

// Carries a request text to the service and its reply back. A seam: the client's tests replace it.
class EwusPoster
{
public:
    virtual ~EwusPoster() = default;
    // Throws Error when no reply arrived.
    [[nodiscard]] virtual HttpReply post(const QString &url, const QByteArray &body) = 0;
};

// The real one: HTTPS through one kept-alive libcurl handle; caFile empty = the system's CA store.
[[nodiscard]] std::unique_ptr<EwusPoster> MakeHttpsPoster(const QString &caFile);

// The reply rules: the body (as UTF-8; invalid UTF-8 gives an empty text) for a 2xx status and for
// 500, which carries SOAP faults; an Error with a Polish message for any other status and for a
// reply whose media type is text/plain or text/html.
[[nodiscard]] QString ReplyText(const HttpReply &reply);

// Service address: PELMORA_EWUS_URL (default the NFZ host) joined with path, which starts with "/".
[[nodiscard]] QString EwusUrl(const QString &serviceUrl, const QString &path);

// Decodes the decimal and hexadecimal character references left in a text ("Brak dost&#281;pu"):
// the service escapes its Polish letters twice in fault texts. Invalid references stay as they are.
[[nodiscard]] QString DecodeCharRefs(const QString &text);

} // namespace pelmora
