// SPDX-License-Identifier: MIT
#include "net/ftpclient.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QUrl>

#include "net/curleasy.h"
#include "net/neterror.h"

namespace pelmora {
namespace {

// Returning 0 at end of file ends the upload. A read error returns CURL_READFUNC_ABORT, which
// aborts the transfer.
size_t readFromFile(char *buffer, size_t size, size_t count, void *userdata)
{
    auto *file = static_cast<QFile *>(userdata);
    const qint64 got = file->read(buffer, static_cast<qint64>(size * count));
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

// Empty names and names with a slash are rejected, so no other folder can be reached. Control
// characters, such as CR or LF, are rejected because they would break the FTP command line.
bool usableRemoteName(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace

FtpClient::FtpClient(FtpSettings settings) : m_settings(std::move(settings)), m_easy(std::make_unique<CurlEasy>())
{
    CurlEasy &e = *m_easy;
    e.set(CURLOPT_PROTOCOLS_STR, "ftp");
    // The temporary byte arrays are enough here because curl copies string options.
    e.set(CURLOPT_USERNAME, m_settings.user.toUtf8().constData());
    e.set(CURLOPT_PASSWORD, m_settings.password.toUtf8().constData());
    const long timeoutMs = m_settings.timeoutMs;
    e.set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    e.set(CURLOPT_ACCEPTTIMEOUT_MS, timeoutMs);
    // Seconds are rounded down with a floor of 1: 2500 ms gives 2 s and 500 ms gives 1 s.
    e.set(CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, timeoutMs / 1000));
    e.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    e.set(CURLOPT_LOW_SPEED_TIME, std::max(1L, timeoutMs / 1000));
    e.set(CURLOPT_TRANSFERTEXT, 0L); // binary
    // Active mode: the server connects back to the address of our control connection.
    e.set(CURLOPT_FTPPORT, m_settings.passive ? static_cast<const char *>(nullptr) : "-");
    if (m_settings.requireTls) {
        // CURLUSESSL_ALL makes both the control and data connections use TLS, or the transfer
        // fails.
        e.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        e.requireVerifiedTls(m_settings.caFile);
    } else {
        e.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    }
}

FtpClient::~FtpClient() = default;

QByteArray FtpClient::url(const QString &name) const
{
    QUrl u;
    u.setScheme(QStringLiteral("ftp"));
    u.setHost(m_settings.host);
    u.setPort(m_settings.port);
    // "ftp://host/name" is relative to the login folder.
    return u.toEncoded() + '/' + QUrl::toPercentEncoding(name);
}

// Options persist on the handle between transfers, so clearing these keeps one call's mode from
// carrying into the next, such as an upload after a listing.
void FtpClient::resetTransfer()
{
    m_easy->set(CURLOPT_NOBODY, 0L);
    m_easy->set(CURLOPT_UPLOAD, 0L);
    m_easy->set(CURLOPT_DIRLISTONLY, 0L);
}

void FtpClient::connect()
{
    resetTransfer();
    QByteArray ignored;
    m_easy->captureBody(&ignored, 0);
    m_easy->set(CURLOPT_URL, url(QString()).constData());
    m_easy->set(CURLOPT_NOBODY, 1L); // connect and log in, transfer nothing
    m_easy->setDeadline(m_settings.deadline.base);
    m_easy->perform(QStringLiteral("FTP"));
}

// Any failure returns nullopt. DIRLISTONLY asks for names only (NLST). For example,
// "a.txt\r\nb.txt\r\n" yields ["a.txt", "b.txt"], with trailing CRs chopped and empty lines
// skipped.
std::optional<QStringList> FtpClient::listNames()
{
    resetTransfer();
    QByteArray listing;
    m_easy->set(CURLOPT_URL, url(QString()).constData());
    m_easy->set(CURLOPT_DIRLISTONLY, 1L);
    m_easy->captureBody(&listing, MaxListingBytes);
    m_easy->setDeadline(m_settings.deadline.base);
    try {
        m_easy->perform(QStringLiteral("FTP NLST"));
    } catch (const NetError &) {
        return std::nullopt;
    }
    QStringList names;
    for (QByteArray line : listing.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names.append(QString::fromUtf8(line));
    }
    return names;
}

// The QFile is a local whose address curl reads through READDATA, so it must stay open until
// perform returns. APPEND set to 0 overwrites an existing file.
void FtpClient::store(const QString &localPath, const QString &remoteName)
{
    if (!usableRemoteName(remoteName))
        throw NetError(QStringLiteral("Niedozwolona nazwa pliku na serwerze FTP."));
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        throw NetError(QStringLiteral("Nie można otworzyć pliku %1.").arg(localPath));
    resetTransfer();
    QByteArray ignored;
    m_easy->captureBody(&ignored, 0);
    m_easy->set(CURLOPT_URL, url(remoteName).constData());
    m_easy->set(CURLOPT_UPLOAD, 1L);
    m_easy->set(CURLOPT_APPEND, 0L);
    m_easy->set(CURLOPT_READFUNCTION, &readFromFile);
    m_easy->set(CURLOPT_READDATA, static_cast<void *>(&file));
    m_easy->set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(file.size()));
    // The deadline grows with the file size. With TransferDeadline's defaults, 1 MiB gives 60 s +
    // 1048576 × 1000 / 4096 ms = 316 s.
    m_easy->setDeadline(m_settings.deadline.forBytes(file.size()));
    m_easy->perform(QStringLiteral("FTP STOR"));
}

} // namespace pelmora
