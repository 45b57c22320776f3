// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "net/deadline.h"

namespace pelmora {

class CurlEasy;

struct FtpSettings
{
    QString host;
    int port = 21;
    QString user;
    QString password;
    bool passive = true;
    bool requireTls = false; // explicit TLS (AUTH TLS) for control and data, or nothing is sent
    QString caFile;          // empty: the system's CA store
    int timeoutMs = 10000;   // connect, server reply, active-mode accept and stalled data
    TransferDeadline deadline; // whole operations: connect, listing, each stored file by its size
};

// An FTP session in the login folder: connect and log in once, then list and store files over
// the same control connection. Not for concurrent use.
class FtpClient final
{
public:
    static constexpr qint64 MaxListingBytes = 16 * 1024 * 1024;

    explicit FtpClient(FtpSettings settings);
    ~FtpClient();
    FtpClient(const FtpClient &) = delete;
    FtpClient &operator=(const FtpClient &) = delete;

    // Connects and logs in (switching to TLS first when required). Throws NetError.
    void connect();
    // Names in the login folder (NLST); nullopt when the listing fails or is over the cap.
    [[nodiscard]] std::optional<QStringList> listNames();
    // A plain store (never an append) of the local file under remoteName. Throws NetError,
    // also for a name no FTP command may carry (control characters, '/').
    void store(const QString &localPath, const QString &remoteName);

private:
    [[nodiscard]] QByteArray url(const QString &name) const;
    void resetTransfer();

    FtpSettings m_settings;
    std::unique_ptr<CurlEasy> m_easy;
};

} // namespace pelmora
