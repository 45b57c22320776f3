// SPDX-License-Identifier: MIT
#include "net/curleasy.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {
constexpr long ConnectTimeoutSeconds = 30;
constexpr long LowSpeedBytesPerSecond = 1;
constexpr long LowSpeedSeconds = 120;
} // namespace

CurlEasy::CurlEasy() : m_lib(&curlLib())
{
    m_handle = m_lib->easy_init();
    if (!m_handle)
        throw NetError(u"Nie można utworzyć połączenia sieciowego."_s);
    set(CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    // Worker threads call this; signals must not be used for time-outs there.
    set(CURLOPT_NOSIGNAL, 1L);
    // Without a capture the body is dropped, not written to stdout (an FTP SIZE or connect
    // with CURLOPT_NOBODY still delivers its "Content-Length:" lines here).
    set(CURLOPT_WRITEFUNCTION, &CurlEasy::writeBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&m_sink));
}

CurlEasy::~CurlEasy()
{
    m_lib->easy_cleanup(m_handle);
}

void CurlEasy::requireVerifiedTls(const QString &caFile)
{
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        const QByteArray path = caFile.toLocal8Bit();
        set(CURLOPT_CAINFO, path.constData()); // curl copies the string
    }
}

void CurlEasy::limitStalls()
{
    set(CURLOPT_CONNECTTIMEOUT, ConnectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, LowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, LowSpeedSeconds);
}

void CurlEasy::setDeadline(std::chrono::milliseconds deadline)
{
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(qMax<qint64>(deadline.count(), 1)));
}

void CurlEasy::captureBody(QByteArray *sink, qint64 maxBytes)
{
    sink->clear();
    m_sink = BodySink{sink, maxBytes, false};
    set(CURLOPT_WRITEFUNCTION, &CurlEasy::writeBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&m_sink));
}

size_t CurlEasy::writeBody(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *sink = static_cast<BodySink *>(userdata);
    const size_t bytes = size * count;
    if (!sink->data)
        return bytes;
    if (static_cast<qint64>(bytes) > sink->maxBytes - sink->data->size()) {
        sink->overflow = true;
        return 0; // makes curl abort with CURLE_WRITE_ERROR
    }
    sink->data->append(ptr, static_cast<qsizetype>(bytes));
    return bytes;
}

void CurlEasy::perform(const QString &what)
{
    m_errorBuffer[0] = '\0';
    m_sink.overflow = false;
    const CURLcode code = m_lib->easy_perform(m_handle);
    // A capture serves one transfer: its buffer is usually a local of the caller, gone after it
    // returns, and the handle is used again (a SIZE after a download wrote into a dead buffer).
    m_sink.data = nullptr;
    if (code == CURLE_OK)
        return;
    if (m_sink.overflow) {
        throw NetError(u"%1: odpowiedź serwera przekracza dopuszczalny rozmiar (%2 MB)."_s.arg(
            what, QString::number(m_sink.maxBytes / (1024 * 1024))));
    }
    const QString detail = m_errorBuffer[0] != '\0' ? QString::fromLocal8Bit(m_errorBuffer.data())
                                                    : QString::fromUtf8(m_lib->easy_strerror(code));
    throw NetError(u"%1: %2"_s.arg(what, detail));
}

long CurlEasy::responseCode() const
{
    long code = 0;
    m_lib->easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

QByteArray CurlEasy::contentType() const
{
    const char *type = nullptr;
    if (m_lib->easy_getinfo(m_handle, CURLINFO_CONTENT_TYPE, &type) != CURLE_OK || !type)
        return {};
    return QByteArray(type);
}

void CurlEasy::clear(CURLoption option) noexcept
{
    (void)m_lib->easy_setopt(m_handle, option, static_cast<void *>(nullptr));
}

void CurlEasy::requireKind(CURLoption option, long kind) const
{
    // A blob option takes a pointer like an object option.
    const long actual = kindOf(option) == CURLOPTTYPE_BLOB ? long{CURLOPTTYPE_OBJECTPOINT} : kindOf(option);
    if (actual != kind)
        throw NetError(u"Opcja połączenia %1 wymaga innego typu wartości."_s.arg(QString::number(option)));
}

void CurlEasy::checkSetopt(CURLoption option, CURLcode code) const
{
    if (code != CURLE_OK) {
        throw NetError(u"Nieobsługiwana opcja połączenia %1: %2"_s.arg(QString::number(option),
                                                                       QString::fromUtf8(m_lib->easy_strerror(code))));
    }
}

} // namespace pelmora
