// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "net/deadline.h"

namespace pelmora {

class CurlEasy;

// What came back from an HTTP exchange, whatever the status.
struct HttpReply
{
    long status = 0;
    QByteArray contentType; // as the server sent it, parameters included; empty when absent
    QByteArray body;
};

// Posts text bodies over HTTPS (the only protocol it allows), with the peer's certificate and host
// name always verified. One client keeps one easy handle, so consecutive posts to one server reuse
// the connection. Not for concurrent use.
class HttpsPostClient final
{
public:
    static constexpr qint64 DefaultMaxReplyBytes = 10 * 1024 * 1024;

    // caFile empty = the system's CA store. A post not complete within deadline fails.
    explicit HttpsPostClient(QString caFile = {}, qint64 maxReplyBytes = DefaultMaxReplyBytes,
                             std::chrono::milliseconds deadline = kExchangeDeadline);
    ~HttpsPostClient();
    HttpsPostClient(const HttpsPostClient &) = delete;
    HttpsPostClient &operator=(const HttpsPostClient &) = delete;

    // Throws NetError when no complete HTTP reply arrives (connection, TLS, time-out, size cap);
    // an HTTP error status is a reply, not an exception.
    [[nodiscard]] HttpReply post(const QString &url, const QByteArray &body, const QByteArray &contentType,
                                 const QList<QByteArray> &extraHeaders = {});

private:
    void prepareHandle();

    QString m_caFile;
    qint64 m_maxReplyBytes;
    std::chrono::milliseconds m_deadline;
    std::unique_ptr<CurlEasy> m_easy;
};

} // namespace pelmora
