// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as the service's reply to a login, a check (both versions) and a
// password change, with the status and media type picked by the first byte.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QDate>
#include <QString>

#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "util/errors.h"

namespace {

class OneReply final : public pelmora::EwusPoster
{
public:
    explicit OneReply(pelmora::HttpReply reply) : m_reply(std::move(reply)) {}
    pelmora::HttpReply post(const QString &, const QByteArray &) override { return m_reply; }

private:
    pelmora::HttpReply m_reply;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t pick = data[0];
    static const long statuses[] = {200, 500, 200, 404};
    static const char *const types[] = {"text/xml; charset=utf-8", "", "text/html", "application/soap+xml"};
    pelmora::HttpReply reply;
    reply.status = statuses[(pick >> 2) & 3];
    reply.contentType = types[(pick >> 4) & 3];
    reply.body = QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    pelmora::Tqx_eWUS ewus(std::make_unique<OneReply>(reply), QStringLiteral("https://127.0.0.1:1"));
    ewus.setClock([] { return qint64(1'700'000'000); });
    try {
        switch (pick & 3) {
        case 0:
            (void)ewus.Login(QStringLiteral("L"), QStringLiteral("P"), QStringLiteral("1"), (pick & 0x40) != 0, 7);
            (void)ewus.LoginErrMsg();
            (void)ewus.HasloWygaslo();
            (void)ewus.TerminWaznosciHasla().toString();
            break;
        case 1:
        case 2: {
            ewus.setWersjaCWU((pick & 3) == 1 ? 2 : 5);
            QString raw;
            const pelmora::TDanePacjenta dane = ewus.Sprawdz(QStringLiteral("79060804378"), raw);
            (void)dane;
            break;
        }
        default: {
            QString text;
            (void)ewus.ZmienHaslo(QStringLiteral("L"), QStringLiteral("P"), QStringLiteral("N"), QStringLiteral("1"),
                                  false, 7, {}, text);
            break;
        }
        }
    } catch (const pelmora::Error &) {
        // A reply that cannot be read is reported as an error: that is the expected outcome.
    }
    (void)pelmora::DecodeCharRefs(QString::fromUtf8(reply.body));
    return 0;
}
