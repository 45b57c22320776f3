// SPDX-License-Identifier: MIT
#include "net/download.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <QUrl>

#include "net/curleasy.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// dltotal is 0 while the size is unknown. Returning nonzero makes curl abort the transfer.
int xferInfo(void *userdata, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    const auto *progress = static_cast<const DownloadProgress *>(userdata);
    return (*progress)(qint64(dlnow), qint64(dltotal)) ? 0 : 1;
}

// A refused or failed socket is reported as CURL_SOCKET_BAD, which curl treats as a failed
// connect.
curl_socket_t openSocket(void *clientp, curlsocktype, curl_sockaddr *address)
{
    const int fd =
        static_cast<TransferCut *>(clientp)->openSocket(address->family, address->socktype, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int closeSocket(void *clientp, curl_socket_t fd)
{
    static_cast<TransferCut *>(clientp)->closeSocket(fd);
    return 0;
}

// The socket hooks are installed only when a TransferCut is given. Its pointer and the progress
// pointer both refer into settings, so settings must outlive the transfer.
void applyCommon(CurlEasy &easy, const DownloadSettings &settings)
{
    if (settings.cut) {
        void *cut = settings.cut.get();
        easy.set(CURLOPT_OPENSOCKETFUNCTION, &openSocket);
        easy.set(CURLOPT_OPENSOCKETDATA, cut);
        easy.set(CURLOPT_CLOSESOCKETFUNCTION, &closeSocket);
        easy.set(CURLOPT_CLOSESOCKETDATA, cut);
    }
    // The time-out is clamped to at least 1 ms. The stall time is rounded up to whole seconds:
    // 5000 ms gives 5 s, 1500 ms gives 2 s and 1 ms gives 1 s.
    const long ms = qMax(settings.timeoutMs, 1);
    easy.set(CURLOPT_CONNECTTIMEOUT_MS, ms);
    // "Read time-out": no byte for that long ends the transfer.
    easy.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    easy.set(CURLOPT_LOW_SPEED_TIME, qMax(1L, (ms + 999) / 1000));
    if (settings.progress) {
        // Without NOPROGRESS set to 0, curl never calls the xferinfo function.
        easy.set(CURLOPT_NOPROGRESS, 0L);
        easy.set(CURLOPT_XFERINFOFUNCTION, &xferInfo);
        // The pointer is to the std::function stored inside settings, not to a copy, so replacing
        // that member between transfers keeps the address valid.
        easy.set(CURLOPT_XFERINFODATA, const_cast<void *>(static_cast<const void *>(&settings.progress)));
    } else {
        easy.set(CURLOPT_NOPROGRESS, 1L);
    }
}

} // namespace

// The sockets are shut down, not closed. They stay open, so a blocked poll wakes at once, and curl
// still closes them through closeSocket.
void TransferCut::cut()
{
    const std::lock_guard lock(m_mutex);
    m_cut = true;
    for (const int fd : m_sockets)
        ::shutdown(fd, SHUT_RDWR);
}

// Only new sockets are allowed again. Sockets already shut down stay dead.
void TransferCut::reset()
{
    const std::lock_guard lock(m_mutex);
    m_cut = false;
}

bool TransferCut::isCut() const
{
    const std::lock_guard lock(m_mutex);
    return m_cut;
}

int TransferCut::openSocket(int family, int type, int protocol)
{
    // Under the lock, so a cut either sees the socket or refuses it.
    const std::lock_guard lock(m_mutex);
    if (m_cut)
        return -1;
    // SOCK_CLOEXEC keeps the descriptor from being inherited by any program started with exec.
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd >= 0)
        m_sockets.push_back(fd);
    return fd;
}

void TransferCut::closeSocket(int fd)
{
    {
        // Forgotten before it is closed, so a cut never touches a number reused elsewhere.
        const std::lock_guard lock(m_mutex);
        m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), fd), m_sockets.end());
    }
    ::close(fd);
}

// Redirects are limited to http and https as well, so a redirect cannot switch to another
// protocol. FAILONERROR turns an HTTP status of 400 or more into a thrown NetError.
QByteArray PobierzHttp(const QString &url, const DownloadSettings &settings)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http"_s && scheme != u"https"_s))
        throw NetError(u"Nieprawidłowy adres \"%1\"."_s.arg(url));
    CurlEasy easy;
    const QByteArray encoded = parsed.toEncoded();
    easy.set(CURLOPT_URL, encoded.constData());
    easy.set(CURLOPT_FOLLOWLOCATION, 1L);
    easy.set(CURLOPT_MAXREDIRS, 10L);
    easy.set(CURLOPT_PROTOCOLS_STR, "http,https");
    easy.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    easy.set(CURLOPT_FAILONERROR, 1L);
    easy.requireVerifiedTls(QString());
    applyCommon(easy, settings);
    QByteArray body;
    easy.captureBody(&body, settings.maxBytes);
    easy.perform(u"Pobieranie %1"_s.arg(url));
    return body;
}

// Constructing the handle loads and initialises libcurl on first use, so this constructor can
// throw NetError.
FtpDownload::FtpDownload(const QString &host, int port, bool passive, const QString &user, const QString &password,
                         DownloadSettings settings)
    : m_host(host), m_port(port), m_passive(passive), m_user(user), m_password(password),
      m_settings(std::move(settings)), m_easy(std::make_unique<CurlEasy>())
{
}

FtpDownload::~FtpDownload() = default;

QByteArray FtpDownload::url(const QString &path) const
{
    QUrl u;
    u.setScheme(u"ftp"_s);
    u.setHost(m_host);
    u.setPort(m_port);
    u.setPath(u'/' + path);
    return u.toEncoded();
}

// All options are applied again before each transfer on the shared handle. The user and password
// buffers are locals, which works because curl copies string options.
void FtpDownload::prepare()
{
    CurlEasy &e = *m_easy;
    e.set(CURLOPT_PROTOCOLS_STR, "ftp");
    const QByteArray user = m_user.toUtf8();
    const QByteArray pass = m_password.toUtf8();
    e.set(CURLOPT_USERNAME, user.constData());
    e.set(CURLOPT_PASSWORD, pass.constData());
    e.set(CURLOPT_TRANSFERTEXT, 0L);
    // The response time-out is in whole seconds, rounded up: 5000 ms gives 5 s and 4500 ms gives 5
    // s.
    e.set(CURLOPT_FTP_RESPONSE_TIMEOUT, qMax(1L, long((m_settings.timeoutMs + 999) / 1000)));
    e.set(CURLOPT_ACCEPTTIMEOUT_MS, long(qMax(m_settings.timeoutMs, 1)));
    // A null FTPPORT means passive mode. "-" means active mode on the address of the control
    // connection.
    if (m_passive)
        e.set(CURLOPT_FTPPORT, static_cast<const char *>(nullptr));
    else
        e.set(CURLOPT_FTPPORT, "-");
    e.set(CURLOPT_FTP_USE_EPSV, 1L);
    applyCommon(e, m_settings);
}

void FtpDownload::connect()
{
    prepare();
    const QByteArray u = url(QString());
    m_easy->set(CURLOPT_URL, u.constData());
    // NOBODY on the root URL only connects and logs in. No capture is set, so any output is
    // dropped.
    m_easy->set(CURLOPT_NOBODY, 1L);
    m_easy->perform(u"Połączenie FTP z %1"_s.arg(m_host));
}

qint64 FtpDownload::size(const QString &path)
{
    prepare();
    const QByteArray u = url(path);
    m_easy->set(CURLOPT_URL, u.constData());
    m_easy->set(CURLOPT_NOBODY, 1L);
    try {
        m_easy->perform(u"SIZE %1"_s.arg(path));
    } catch (const NetError &) {
        return -1;
    }
    curl_off_t length = -1;
    m_easy->lib().easy_getinfo(m_easy->handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return qint64(length);
}

QByteArray FtpDownload::get(const QString &path)
{
    prepare();
    const QByteArray u = url(path);
    m_easy->set(CURLOPT_URL, u.constData());
    // This is reset to 0 because connect and size leave NOBODY at 1 on the same handle.
    m_easy->set(CURLOPT_NOBODY, 0L);
    QByteArray body;
    m_easy->captureBody(&body, m_settings.maxBytes);
    m_easy->perform(u"Pobieranie %1"_s.arg(path));
    return body;
}

} // namespace pelmora
