// SPDX-License-Identifier: MIT
// Cutting a download from another thread while the server stays silent.
#include <atomic>
#include <thread>

#include <QElapsedTimer>
#include <QTest>

#include "net/download.h"
#include "net/neterror.h"
#include "rawserver.h"
#include "testrunner.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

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
        RawServer serwer;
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
        RawServer serwer("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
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
