// SPDX-License-Identifier: MIT
#include "net/httpupload.h"

#include <utility>

#include <QFile>
#include <QFileInfo>

#include "net/curleasy.h"
#include "net/neterror.h"

namespace pelmora {
namespace {

// Frees the mime structure and its part when postFile leaves scope, by return or by throw.
struct MimeDeleter
{
    void operator()(curl_mime *mime) const { curlLib().mime_free(mime); }
};

// Write callback that reports every byte as consumed, so libcurl keeps going while the reply text
// is dropped.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// The part's type comes from the lower-cased last suffix: "Report.XML" gives text/xml, "a.tar.gz"
// gives application/octet-stream.
QByteArray contentTypeFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xml"))
        return "text/xml";
    if (suffix == QLatin1String("txt"))
        return "text/plain";
    return "application/octet-stream";
}

} // namespace

// Options shared by all posts are set once here; the URL, body and deadline are set per post.
HttpFileUploader::HttpFileUploader(QString url, QString caFile, TransferDeadline deadline)
    : m_url(std::move(url)), m_deadline(deadline), m_easy(std::make_unique<CurlEasy>())
{
    m_easy->set(CURLOPT_PROTOCOLS_STR, "http,https");
    m_easy->requireVerifiedTls(caFile);
    m_easy->limitStalls();
    m_easy->set(CURLOPT_WRITEFUNCTION, &discard);
}

HttpFileUploader::~HttpFileUploader() = default;

void HttpFileUploader::postFile(const QString &localPath)
{
    const QFileInfo info(localPath);
    if (!info.isFile())
        throw NetError(QStringLiteral("Nie można otworzyć pliku %1.").arg(localPath));
    const CurlLib &curl = m_easy->lib();
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl.mime_init(m_easy->handle()));
    curl_mimepart *part = curl.mime_addpart(mime.get());
    // encodeName gives the bytes the file system expects; libcurl reads the file only during
    // perform.
    const QByteArray path = QFile::encodeName(localPath);
    if (!part || curl.mime_name(part, "file") != CURLE_OK || curl.mime_filedata(part, path.constData()) != CURLE_OK ||
        curl.mime_type(part, contentTypeFor(localPath).constData()) != CURLE_OK)
        throw NetError(QStringLiteral("Nie można przygotować wysyłki pliku %1.").arg(localPath));

    m_easy->set(CURLOPT_URL, m_url.toUtf8().constData());
    m_easy->set(CURLOPT_MIMEPOST, mime.get());
    // The deadline is scaled to this file's size, so larger files get more time.
    m_easy->setDeadline(m_deadline.forBytes(info.size()));
    m_easy->perform(QStringLiteral("HTTP POST"));
    // The mime pointer is cleared from the handle before the unique_ptr frees the structure at
    // scope exit.
    m_easy->set(CURLOPT_MIMEPOST, static_cast<curl_mime *>(nullptr));
    const long status = m_easy->responseCode();
    // Only 200 to 299 pass; 301 or 404, for example, throw with the status in the message.
    if (status < 200 || status > 299)
        throw NetError(QStringLiteral("HTTP POST: serwer odpowiedział kodem %1.").arg(status));
}

} // namespace pelmora
