// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <chrono>
#include <type_traits>

#include <QByteArray>
#include <QString>

#include "net/curllib.h"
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
    // The loaded library, for the slist and mime calls that go with this handle.
    [[nodiscard]] const CurlLib &lib() const { return *m_lib; }

    // curl_easy_setopt that throws NetError when the option is refused. The value is passed on
    // as the type the option's number range tells curl to read from its variadic arguments:
    // a whole number as long (below CURLOPTTYPE_OBJECTPOINT) or curl_off_t (CURLOPTTYPE_OFF_T),
    // a pointer to data or a function as itself. A value whose kind does not fit the option
    // throws instead of handing curl something it would misread.
    template <typename T> void set(CURLoption option, T value)
    {
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            if (kindOf(option) == CURLOPTTYPE_LONG) {
                checkSetopt(option, m_lib->easy_setopt(m_handle, option, static_cast<long>(value)));
            } else {
                requireKind(option, CURLOPTTYPE_OFF_T);
                checkSetopt(option, m_lib->easy_setopt(m_handle, option, static_cast<curl_off_t>(value)));
            }
        } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
            requireKind(option, CURLOPTTYPE_FUNCTIONPOINT);
            checkSetopt(option, m_lib->easy_setopt(m_handle, option, value));
        } else if constexpr (std::is_pointer_v<T>) {
            requireKind(option, CURLOPTTYPE_OBJECTPOINT);
            checkSetopt(option, m_lib->easy_setopt(m_handle, option, value));
        } else {
            static_assert(std::is_pointer_v<T>, "a curl option takes a whole number or a pointer");
        }
    }
    // Sets an object-pointer option back to null; for clean-up paths that must not throw.
    void clear(CURLoption option) noexcept;

    // TLS peer and host verification, always on; caFile empty = the system's CA store.
    void requireVerifiedTls(const QString &caFile);
    // A connect time-out of 30 s, and abort when less than 1 byte/s arrives for 120 s,
    // so a hung peer cannot block the caller for ever.
    void limitStalls();
    // Ends the transfer as a time-out when it has not completed within deadline, counted from
    // the start of perform (connecting included), even while data keeps trickling in.
    void setDeadline(std::chrono::milliseconds deadline);
    // Collects the reply body of the next transfer into sink (cleared first); more than maxBytes
    // aborts the transfer. Without a capture the body is dropped.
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
    // The type class of an option: CURLOPTTYPE_LONG, _OBJECTPOINT, _FUNCTIONPOINT, _OFF_T, _BLOB.
    static constexpr long kindOf(CURLoption option) { return option / 10000 * 10000; }
    void requireKind(CURLoption option, long kind) const;
    void checkSetopt(CURLoption option, CURLcode code) const;

    const CurlLib *m_lib;
    CURL *m_handle = nullptr;
    std::array<char, CURL_ERROR_SIZE> m_errorBuffer{};
    BodySink m_sink;
};

} // namespace pelmora
