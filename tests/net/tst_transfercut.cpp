// SPDX-License-Identifier: MIT
// Cutting a download from another thread while the server stays silent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <QElapsedTimer>
#include <QTest>

#include "net/download.h"
#include "net/neterror.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Listens on 127.0.0.1; each connection it takes is answered with `reply`, or never when empty.
class Serwer
{
public:
    explicit Serwer(QByteArray reply = {}) : m_reply(std::move(reply))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Serwer()
    {
        m_stop = true;
        m_thread.join();
        for (const int c : m_clients)
            ::close(c);
        ::close(m_fd);
    }
    Serwer(const Serwer &) = delete;
    Serwer &operator=(const Serwer &) = delete;

    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int connections() const { return m_count.load(); }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            m_clients.push_back(c);
            if (!m_reply.isEmpty()) {
                char buf[4096];
                (void)::recv(c, buf, sizeof buf, 0);
                (void)::send(c, m_reply.constData(), size_t(m_reply.size()), MSG_NOSIGNAL);
            }
            ++m_count;
        }
    }

    QByteArray m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_count{0};
    std::vector<int> m_clients;
    std::thread m_thread;
};

} // namespace

class TestTransferCut final : public QObject
{
    Q_OBJECT

private slots:
    void cutsSilentServer_data()
    {
        QTest::addColumn<bool>("ftp");
        QTest::newRow("http") << false;
        QTest::newRow("ftp") << true;
    }
    // No progress callback and a time-out far beyond the test's: only the cut can end the wait.
    void cutsSilentServer()
    {
        QFETCH(bool, ftp);
        Serwer serwer;
        QVERIFY(serwer.port() > 0);
        DownloadSettings settings;
        settings.timeoutMs = 600000;
        settings.cut = std::make_shared<TransferCut>();
        std::atomic<int> wynik{0}; // 1 failed as it should, 2 returned
        std::thread t([&] {
            try {
                if (ftp) {
                    FtpDownload f(u"127.0.0.1"_s, serwer.port(), true, u"u"_s, QString(), settings);
                    f.connect();
                } else {
                    (void)PobierzHttp(u"http://127.0.0.1:%1/x"_s.arg(serwer.port()), settings);
                }
                wynik = 2;
            } catch (const NetError &) {
                wynik = 1;
            }
        });
        QTRY_COMPARE(serwer.connections(), 1);
        QTest::qWait(50);
        QElapsedTimer czas;
        czas.start();
        settings.cut->cut();
        t.join();
        qInfo("transfer ended %lld ms after the cut", czas.elapsed());
        QCOMPARE(wynik.load(), 1);
    }

    // Once cut, no connection is made until reset; after a reset transfers work again.
    void refusesUntilReset()
    {
        Serwer serwer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
        DownloadSettings settings;
        settings.timeoutMs = 5000;
        settings.cut = std::make_shared<TransferCut>();
        const QString url = u"http://127.0.0.1:%1/x"_s.arg(serwer.port());
        settings.cut->cut();
        QVERIFY(settings.cut->isCut());
        QVERIFY_THROWS_EXCEPTION(NetError, (void)PobierzHttp(url, settings));
        QCOMPARE(serwer.connections(), 0);
        settings.cut->reset();
        QCOMPARE(PobierzHttp(url, settings), QByteArray("ok"));
        QTRY_COMPARE(serwer.connections(), 1);
    }
};

PELMORA_TEST(TestTransferCut)
#include "tst_transfercut.moc"
