// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QString>

namespace pelmora {

class CurlEasy;

// Progress of one download: bytes so far and the announced total (0 when unknown).
// Returning false cuts the transfer.
using DownloadProgress = std::function<bool(qint64 received, qint64 total)>;

// Cuts the transfers it is given to from another thread at once. libcurl looks at the progress
// callback only about once a second while a server stays silent; shutting the transfer's sockets
// down wakes it at once, and the transfer fails as a broken connection.
class TransferCut final
{
public:
    TransferCut() = default;
    TransferCut(const TransferCut &) = delete;
    TransferCut &operator=(const TransferCut &) = delete;

    // Shuts down every open socket; sockets asked for later are refused until reset.
    void cut();
    void reset();
    [[nodiscard]] bool isCut() const;

    // For the transfer: a new socket (-1 once cut) and its close.
    int openSocket(int family, int type, int protocol);
    void closeSocket(int fd);

private:
    mutable std::mutex m_mutex;
    bool m_cut = false;
    std::vector<int> m_sockets;
};

struct DownloadSettings
{
    int timeoutMs = 5000;                  // connect time-out and longest silence while reading
    qint64 maxBytes = 200LL * 1024 * 1024; // a larger reply fails the download
    DownloadProgress progress;             // optional
    std::shared_ptr<TransferCut> cut;      // optional
};

// GET of a URL (http/https, following redirects) into memory. An error status is a failure.
// Throws NetError.
[[nodiscard]] QByteArray PobierzHttp(const QString &url, const DownloadSettings &settings);

// An FTP download session on one control connection. Not for concurrent use.
class FtpDownload final
{
public:
    FtpDownload(const QString &host, int port, bool passive, const QString &user, const QString &password,
                DownloadSettings settings);
    ~FtpDownload();
    FtpDownload(const FtpDownload &) = delete;
    FtpDownload &operator=(const FtpDownload &) = delete;

    // Connects and logs in. Throws NetError.
    void connect();
    // The size the server reports for the file (SIZE); -1 when it reports none.
    [[nodiscard]] qint64 size(const QString &path);
    // Retrieves the file (binary). Throws NetError.
    [[nodiscard]] QByteArray get(const QString &path);
    // Sets the progress callback for the following transfers.
    void setProgress(DownloadProgress progress) { m_settings.progress = std::move(progress); }

private:
    [[nodiscard]] QByteArray url(const QString &path) const;
    void prepare();

    QString m_host;
    int m_port;
    bool m_passive;
    QString m_user;
    QString m_password;
    DownloadSettings m_settings;
    std::unique_ptr<CurlEasy> m_easy;
};

} // namespace pelmora
