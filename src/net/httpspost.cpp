// SPDX-License-Identifier: MIT
#include "net/httpspost.h"

#include <memory>

#include "net/curleasy.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// Deleter that lets a unique_ptr own a curl header list and free every node with slist_free_all,
// also when post throws halfway through building it.
struct SlistFree
{
    void operator()(curl_slist *list) const { curlLib().slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// slist_append returns the head of the grown list, which for a list that already has nodes is the
// same pointer it was given; release() therefore comes before reset, or reset would free the list
// it has just taken back.
void append(Slist &list, const QByteArray &line)
{
    curl_slist *grown = curlLib().slist_append(list.get(), line.constData());
    // On a null result the old nodes are untouched and still owned by list, so throwing here loses
    // nothing.
    if (!grown)
        throw NetError(u"Brak pamięci na nagłówki żądania."_s);
    (void)list.release();
    list.reset(grown);
}

} // namespace

HttpsPostClient::HttpsPostClient(QString caFile, qint64 maxReplyBytes, std::chrono::milliseconds deadline)
    : m_caFile(std::move(caFile)), m_maxReplyBytes(maxReplyBytes), m_deadline(deadline)
{
}

HttpsPostClient::~HttpsPostClient() = default;

// The handle is built on the first post and then kept, so the options set here hold for every
// later post on this client.
void HttpsPostClient::prepareHandle()
{
    if (m_easy)
        return;
    auto easy = std::make_unique<CurlEasy>();
    easy->set(CURLOPT_PROTOCOLS_STR, "https");
    // With redirects off, a 3xx comes back as the reply instead of being followed.
    easy->set(CURLOPT_FOLLOWLOCATION, 0L);
    easy->requireVerifiedTls(m_caFile);
    easy->limitStalls();
    easy->setDeadline(m_deadline);
    m_easy = std::move(easy);
}

HttpReply HttpsPostClient::post(const QString &url, const QByteArray &body, const QByteArray &contentType,
                                const QList<QByteArray> &extraHeaders)
{
    prepareHandle();
    Slist headers;
    append(headers, "Content-Type: " + contentType);
    append(headers, "Expect:"); // no 100-continue round trip before the body
    for (const QByteArray &header : extraHeaders)
        append(headers, header);

    HttpReply reply;
    const QByteArray urlBytes = url.toUtf8();
    // urlBytes is a local, but libcurl copies string options, so the URL outlives this call; the
    // body below is not copied.
    m_easy->set(CURLOPT_URL, urlBytes.constData());
    m_easy->set(CURLOPT_POST, 1L);
    // POSTFIELDS is only a pointer into body, which must stay alive until perform returns; Detach
    // clears it afterwards.
    m_easy->set(CURLOPT_POSTFIELDS, body.constData());
    // An explicit size keeps libcurl from measuring the body with strlen, so a body holding zero
    // bytes is sent whole.
    m_easy->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    m_easy->set(CURLOPT_HTTPHEADER, headers.get());
    m_easy->captureBody(&reply.body, m_maxReplyBytes);
    // The handle must not keep pointers into this call's buffers, however the transfer ends.
    struct Detach
    {
        CurlEasy &easy;
        // Runs on a normal return and when perform throws, so the next post never sees this call's
        // headers or body.
        ~Detach()
        {
            easy.clear(CURLOPT_HTTPHEADER);
            easy.clear(CURLOPT_POSTFIELDS);
        }
    } detach{*m_easy};
    m_easy->perform(u"Błąd połączenia z %1"_s.arg(url));
    // Any status is recorded, so a 404 or 500 is returned to the caller as a reply, not thrown.
    reply.status = m_easy->responseCode();
    reply.contentType = m_easy->contentType();
    return reply;
}

} // namespace pelmora
