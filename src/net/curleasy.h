// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

#include "net/neterror.h"

namespace pelmora {

// One libcurl easy handle with its error buffer. A handle that is reused for several transfers keeps
// its connection cache, so requests to the same server share one connection (and one TLS handshake).
// Not for concurrent use.
class CurlEasy final
{
public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy &) = delete;
    CurlEasy &operator=(const CurlEasy &) = delete;

    [[nodiscard]] CURL *handle() const { return m_handle; }

    // curl_easy_setopt that throws NetError when the option is refused.
    template <typename T> void set(CURLoption option, T value)
    {
        checkSetopt(option, curl_easy_setopt(m_handle, option, value));
    }

    // TLS peer and host verification, always on; caFile empty = the system's CA store.
    void requireVerifiedTls(const QString &caFile);
    // A connect time-out of 30 s, and abort when less than 1 byte/s arrives for 120 s,
    // so a hung peer cannot block the caller for ever.
    void limitStalls();
    // Ends the transfer as a time-out when it has not completed within deadline, counted from
    // the start of perform (connecting included), even while data keeps trickling in.
    void setDeadline(std::chrono::milliseconds deadline);
    // Collects the reply body into sink (cleared first); more than maxBytes aborts the transfer.
    void captureBody(QByteArray *sink, qint64 maxBytes);

    // Runs the transfer; throws NetError with curl's error text (prefixed by what) when it fails.
    void perform(const QString &what);

    [[nodiscard]] long responseCode() const;
    [[nodiscard]] QByteArray contentType() const;

private:
    struct BodySink
    {
        QByteArray *data = nullptr;
        qint64 maxBytes = 0;
        bool overflow = false;
    };

    static size_t writeBody(char *ptr, size_t size, size_t count, void *userdata);
    void checkSetopt(CURLoption option, CURLcode code) const;

    CURL *m_handle = nullptr;
    std::array<char, CURL_ERROR_SIZE> m_errorBuffer{};
    BodySink m_sink;
};

} // namespace pelmora
