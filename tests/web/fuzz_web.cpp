// SPDX-License-Identifier: MIT
// libFuzzer target: arbitrary bytes as one HTTP connection to the web front end, in process: the
// server listens on a loopback port, the input is written to it, the writing side is closed and
// the answer read to its end. First byte even: the page has a password ("x"); odd: none, so the
// check handlers are reached without logging in. Checks reach a service that is always offline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "util/errors.h"
#include "web/dmweb.h"

namespace {

class Offline final : public pelmora::EwusPoster
{
public:
    pelmora::HttpReply post(const QString &, const QByteArray &) override
    {
        throw pelmora::Error(QStringLiteral("offline"));
    }
};

struct Strona
{
    std::unique_ptr<pelmora::TSerwisSprawdzania> serwis;
    std::unique_ptr<pelmora::TdmWEB> web;
};

Strona g_strony[2];

Strona otworz(const QString &haslo)
{
    pelmora::TKonfig k;
    k.Login = QStringLiteral("L");
    k.Pass = QStringLiteral("P");
    k.SW_ID = QStringLiteral("1");
    k.srv_Aktywny = true;
    k.srv_Haslo = haslo;
    Strona s;
    s.serwis = std::make_unique<pelmora::TSerwisSprawdzania>(
        k, std::make_unique<pelmora::Tqx_eWUS>(std::make_unique<Offline>(), QStringLiteral("https://127.0.0.1:1")),
        QDir::tempPath() + QStringLiteral("/pelmora-fuzz-web"));
    s.serwis->setStoreConfirmations(false);
    pelmora::TWebOpcje opcje;
    opcje.port = 0;
    opcje.host = "127.0.0.1";
    opcje.watkow = 4;
    opcje.czasOdczytuS = 2;
    s.web = std::make_unique<pelmora::TdmWEB>(*s.serwis, nullptr, opcje);
    // Every wrong password a minute after the last: the address is never locked out.
    static std::atomic<long> krok{0};
    s.web->blokada().setZegar([] { return std::chrono::steady_clock::time_point{} + std::chrono::minutes(2 * ++krok); });
    if (s.web->port() <= 0)
        __builtin_trap();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_strony[0] = otworz(QStringLiteral("x"));
    g_strony[1] = otworz(QString());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int port = g_strony[data[0] & 1].web->port();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int s = -1;
    for (int tries = 0;; ++tries) {
        s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0)
            return 0;
        timeval tv{5, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Closed with a reset: hundreds of thousands of connections must not use up the loopback's
        // ports in TIME_WAIT (a first campaign stopped on that after 746 000 runs).
        linger reset{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
            break;
        ::close(s);
        if (tries == 100)
            __builtin_trap(); // the server is gone
        ::usleep(10000);
    }
    const char *p = reinterpret_cast<const char *>(data + 1);
    std::size_t left = size - 1;
    while (left > 0) {
        const ssize_t n = ::send(s, p, left, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server may close early on a bad request
        p += n;
        left -= std::size_t(n);
    }
    ::shutdown(s, SHUT_WR);
    char buf[4096];
    while (::recv(s, buf, sizeof buf, 0) > 0) {
    }
    ::close(s);
    return 0;
}
