// SPDX-License-Identifier: MIT
// Upload of confirmations started by the check service, to real FTP(S) and HTTP peers.
#include <thread>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "simprocess.h"
#include "testfiles.h"
#include "testpeers.h"
#include "testrunner.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// Folder of the helper peer scripts, taken from a build-time macro.
const QString kPeers = QStringLiteral(PELMORA_PEERS_DIR);
// Fixed clock value; with PESEL 79060804378 it gives kName.
const QDateTime kCzas(QDate(2013, 3, 5), QTime(14, 3, 9));
const auto kName = u"20130305_140309_79060804378.xml"_s;

// Regular and hidden files only, sorted by name; subfolders are not listed.
QStringList files(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestServiceUpload final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_certDir;
    // Filled by makeTestCertificates in initTestCase; holds the CA, server certificate and key
    // used by the peers.
    TestCertificates m_certs;
    // Simulated service, started once for all tests with the TEST1 account.
    sim::SimProcess m_sim;
    // Shared temporary root; init recreates home and server below it before each test.
    QTemporaryDir m_tmp;
    QString m_home;
    QString m_root;
    // Reset in init; tests change it before calling service(), which reads it at that moment.
    TKonfig m_konfig;

    // Builds a fresh service that reaches the simulator over HTTPS with the simulator's CA, with
    // the clock pinned to kCzas so every stored confirmation is named kName.
    std::unique_ptr<TSerwisSprawdzania> service()
    {
        auto serwis = std::make_unique<TSerwisSprawdzania>(
            m_konfig, std::make_unique<Tqx_eWUS>(MakeHttpsPoster(m_sim.caFile()), m_sim.baseUrl()), m_home);
        serwis->setClock([] { return kCzas; });
        return serwis;
    }

    // Starts the HTTP receiver and makes it the upload destination.
    bool uploadToReceiver(PeerProcess &peer)
    {
        // When the peer does not start this returns false and leaves the configuration untouched.
        if (!peer.start(systemPython(), {kPeers + u"/httpreceiver.py"_s, u"--root"_s, m_root}))
            return false;
        m_konfig.UploadDest = TKonfig::udHTTP;
        // The port comes from the started peer, so the receiver must be running before this line.
        m_konfig.http_Adres = u"http://127.0.0.1:%1/odbior.php"_s.arg(peer.port());
        return true;
    }

    // One check through the service; returns the bytes of the stored confirmation.
    QByteArray checkAndFinish(TSerwisSprawdzania &serwis)
    {
        TeWUS_SprawdzPeselData d;
        // Czysc clears the request before the PESEL is set.
        d.Czysc();
        d.Pesel = u"79060804378"_s;
        (void)serwis.eWUS_SprawdzPesel(&d);
        // finishUploads is the wait point; the server side is read only after it returns.
        serwis.finishUploads();
        // Reads the stored copy, not the waiting one, which a successful upload removes.
        return readWholeFile(m_home + u"/eWUS_Potwierdzenia/"_s + kName);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeTestCertificates(m_certDir.path(), m_certs));
        // The account fields match the login, password and SW_ID that init puts in the
        // configuration.
        QVERIFY2(m_sim.start({u"--account=TEST1:haslo:1:SWD:123456789"_s}), qPrintable(m_sim.error()));
        // Set once for all tests and removed in cleanupTestCase.
        qputenv("PELMORA_UPLOAD_CA", m_certs.caCert.toUtf8());
    }

    void cleanupTestCase() { qunsetenv("PELMORA_UPLOAD_CA"); }

    void init()
    {
        m_home = m_tmp.path() + u"/home"_s;
        m_root = m_tmp.path() + u"/server"_s;
        // Removing and recreating both folders gives each test an empty program folder and server
        // root, even after a failed test left files.
        QDir(m_home).removeRecursively();
        QDir(m_root).removeRecursively();
        QDir().mkpath(m_home);
        QDir().mkpath(m_root);
        // A fresh default configuration, so a destination set by one test does not carry over to
        // the next.
        m_konfig = TKonfig();
        m_konfig.Login = u"TEST1"_s;
        m_konfig.Pass = u"haslo"_s;
        m_konfig.SW_ID = u"123456789"_s;
    }

    void ftp_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("plain") << false;
        QTest::newRow("explicit TLS") << true;
    }

    void ftp()
    {
        QFETCH(bool, tls);
        PeerProcess peer;
        // With TLS the FTP peer gets the server certificate and key, and ftp_SSL tells the client
        // to use TLS.
        const QStringList extra =
            tls ? QStringList{u"--tls-cert"_s, m_certs.serverCert, u"--tls-key"_s, m_certs.serverKey} : QStringList{};
        QVERIFY2(peer.start(systemPython(), QStringList{kPeers + u"/ftpserver.py"_s, u"--root"_s, m_root} + extra),
                 qPrintable(peer.errors()));
        m_konfig.UploadDest = TKonfig::udFTP;
        m_konfig.ftp_Host = u"127.0.0.1"_s;
        m_konfig.ftp_Port = quint16(peer.port());
        m_konfig.ftp_User = u"user"_s;
        m_konfig.ftp_Pass = u"secret"_s;
        m_konfig.ftp_SSL = tls;
        auto serwis = service();
        const QByteArray stored = checkAndFinish(*serwis);
        // The stored confirmation begins with the UTF-8 byte order mark.
        QVERIFY(stored.startsWith("\xEF\xBB\xBF"));
        // The server receives the same bytes as stored, under the same name.
        QCOMPARE(readWholeFile(m_root + u'/' + kName), stored);
        // A successful upload removes the waiting copy.
        QVERIFY(files(m_home + u"/eWUS_PotwierdzeniaFTP"_s).isEmpty());
    }

    void http()
    {
        PeerProcess peer;
        QVERIFY2(uploadToReceiver(peer), qPrintable(peer.errors()));
        auto serwis = service();
        const QByteArray stored = checkAndFinish(*serwis);
        // The receiver records request 1 as 1.json and its part 0 as 1_0.bin, so exactly these two
        // files mean one request with one part.
        QCOMPARE(files(m_root), (QStringList{u"1.json"_s, u"1_0.bin"_s}));
        const QJsonArray parts =
            QJsonDocument::fromJson(readWholeFile(m_root + u"/1.json"_s)).object()[u"parts"_s].toArray();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0][u"field"_s].toString(), u"file"_s);
        // The single part is in field "file" and carries the confirmation's name as its file name.
        QCOMPARE(parts[0][u"filename"_s].toString(), kName);
        QCOMPARE(readWholeFile(m_root + u"/1_0.bin"_s), stored);
        QVERIFY(files(m_home + u"/eWUS_PotwierdzeniaFTP"_s).isEmpty());
    }

    void onlyCompleteFilesGo()
    {
        PeerProcess peer;
        QVERIFY2(uploadToReceiver(peer), qPrintable(peer.errors()));
        auto serwis = service();
        // A confirmation still being written carries a suffix after ".xml" until it is renamed.
        const QString waiting = m_home + u"/eWUS_PotwierdzeniaFTP"_s;
        QDir().mkpath(waiting);
        // The suffixed file must be skipped; only the complete .xml file is sent.
        QVERIFY(writeWholeFile(waiting + u"/20130305_140300_44051401359.xml.Xy12Ab"_s, "\xEF\xBB\xBF<a>"));
        QVERIFY(writeWholeFile(waiting + u"/20130305_140301_44051401359.xml"_s, "\xEF\xBB\xBF<a/>\r\n"));
        serwis->UruchomWysylanie();
        serwis->finishUploads();
        // The unfinished file stays where it was after the run.
        QCOMPARE(files(waiting), QStringList{u"20130305_140300_44051401359.xml.Xy12Ab"_s});
        QCOMPARE(files(m_root), (QStringList{u"1.json"_s, u"1_0.bin"_s}));
    }

    void uploadTimer_data()
    {
        QTest::addColumn<bool>("otherThread");
        QTest::newRow("started on the service's thread") << false;
        QTest::newRow("started from another thread") << true;
    }

    // The timer alone sends what waits, however the program starts it.
    void uploadTimer()
    {
        QFETCH(bool, otherThread);
        PeerProcess peer;
        QVERIFY2(uploadToReceiver(peer), qPrintable(peer.errors()));
        auto serwis = service();
        // A short interval lets the timer fire well within the retry window.
        serwis->setUploadInterval(std::chrono::milliseconds(100));
        const QString waiting = m_home + u"/eWUS_PotwierdzeniaFTP"_s;
        QDir().mkpath(waiting);
        QVERIFY(writeWholeFile(waiting + u"/20130305_140301_44051401359.xml"_s, "\xEF\xBB\xBF<a/>\r\n"));
        // From another thread the call is made on a thread with no Qt event loop, which ends right
        // after the call; the test expects the timer to tick anyway.
        if (otherThread)
            std::thread([&] { serwis->startUploadTimer(); }).join();
        else
            serwis->startUploadTimer();
        // There is no explicit upload run, so only the timer can move the file; waits up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(files(m_root), (QStringList{u"1.json"_s, u"1_0.bin"_s}), 10000);
        QTRY_VERIFY(files(waiting).isEmpty());
    }

    // Without a destination the timer does not tick: it follows the configuration applied later.
    void uploadTimerRunsOnlyWithDestination()
    {
        auto serwis = service();
        // The timer is found by its object name among the service's children.
        const auto *timer = serwis->findChild<QTimer *>(u"TimerFtpCheck"_s);
        QVERIFY(timer);
        TKonfig k = m_konfig;
        k.UploadDest = TKonfig::udHTTP;
        serwis->ZastosujKonfiguracje(k); // before the program starts the timer: still stopped
        // processEvents lets any queued change reach the timer before its state is checked.
        QCoreApplication::processEvents();
        QVERIFY(!timer->isActive());
        k.UploadDest = TKonfig::udNie;
        serwis->ZastosujKonfiguracje(k);
        // Starting the timer under udNie still leaves it stopped.
        serwis->startUploadTimer();
        QCoreApplication::processEvents();
        QVERIFY(!timer->isActive());
        for (const TKonfig::TUploadDest dest : {TKonfig::udFTP, TKonfig::udHTTP, TKonfig::udNie}) {
            k.UploadDest = dest;
            // Applied from another thread, so the change may arrive later and QTRY retries: FTP
            // starts the timer, HTTP keeps it running, udNie stops it.
            std::thread([&] { serwis->ZastosujKonfiguracje(k); }).join();
            QTRY_COMPARE(timer->isActive(), dest != TKonfig::udNie);
        }
    }

    void waitingFolderLinkedOutIsNotSent()
    {
        PeerProcess peer;
        QVERIFY2(uploadToReceiver(peer), qPrintable(peer.errors()));
        const QString elsewhere = m_tmp.path() + u"/elsewhere"_s;
        QDir(elsewhere).removeRecursively();
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(writeWholeFile(elsewhere + u"/someone-elses.xml"_s, "<a/>"));
        // The waiting folder is a link to a folder outside the program folder.
        QVERIFY(QFile::link(elsewhere, m_home + u"/eWUS_PotwierdzeniaFTP"_s));
        auto serwis = service();
        serwis->UruchomWysylanie();
        serwis->finishUploads();
        // The foreign file is neither sent nor deleted.
        QCOMPARE(files(elsewhere), QStringList{u"someone-elses.xml"_s});
        QVERIFY(files(m_root).isEmpty());
    }

    void serverDownKeepsWaitingFiles()
    {
        m_konfig.UploadDest = TKonfig::udFTP;
        m_konfig.ftp_Host = u"127.0.0.1"_s;
        // Port 9 has no listener, so the connection fails.
        m_konfig.ftp_Port = 9; // nobody listens
        auto serwis = service();
        const QByteArray stored = checkAndFinish(*serwis);
        // After the failed upload the waiting copy stays with the stored bytes, ready for a later
        // run.
        QCOMPARE(readWholeFile(m_home + u"/eWUS_PotwierdzeniaFTP/"_s + kName), stored);
    }

    // pelmora-tool and the program may run on one program folder: their uploads share the waiting
    // folder, and a file must reach the server once, not once per uploader.
    void twoServicesOnOneFolderSendEachFileOnce()
    {
        PeerProcess peer;
        // The 0.3 s delay keeps the receiver on each request long enough for the second service to
        // start during the first upload.
        QVERIFY2(peer.start(systemPython(), {kPeers + u"/httpreceiver.py"_s, u"--root"_s, m_root, u"--delay"_s,
                                             u"0.3"_s}),
                 qPrintable(peer.errors()));
        m_konfig.UploadDest = TKonfig::udHTTP;
        m_konfig.http_Adres = u"http://127.0.0.1:%1/odbior.php"_s.arg(peer.port());
        const QString waiting = m_home + u"/eWUS_PotwierdzeniaFTP"_s;
        QDir().mkpath(waiting);
        // Four names that differ only in the last second digit, 140300 to 140303.
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeWholeFile(waiting + u"/20130305_14030%1_44051401359.xml"_s.arg(i), "\xEF\xBB\xBF<a/>\r\n"));
        auto a = service();
        auto b = service();
        a->UruchomWysylanie();
        // The second one starts while the receiver holds the first file and its sender waits for
        // the answer before deleting it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        b->UruchomWysylanie();
        a->finishUploads();
        b->finishUploads();
        // Four requests for four files: none sent twice, none skipped.
        QCOMPARE(files(m_root).filter(u".json"_s).size(), 4);
        QVERIFY(files(waiting).isEmpty());
    }

    // A waiting copy that could not be written when its confirmation was stored (the folder was
    // full or read-only) is made by a later upload run, so the confirmation still reaches the server.
    void waitingCopyMadeByALaterUpload()
    {
        PeerProcess peer;
        QVERIFY2(uploadToReceiver(peer), qPrintable(peer.errors()));
        const QString waiting = m_home + u"/eWUS_PotwierdzeniaFTP"_s;
        // A plain file at the waiting folder's path makes the waiting copy fail.
        QFile blocker(waiting); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto serwis = service();
        TeWUS_SprawdzPeselData d;
        d.Czysc();
        d.Pesel = u"79060804378"_s;
        QVERIFY(serwis->eWUS_SprawdzPesel(&d));
        // BladZapisu marks the failed waiting copy, while an empty NiezapisanePowod shows the
        // confirmation itself was stored.
        QVERIFY(d.BladZapisu);
        QVERIFY(d.NiezapisanePowod.isEmpty()); // the confirmation itself is stored: nothing is lost
        serwis->finishUploads();
        // Nothing is sent while the waiting copy cannot exist.
        QVERIFY(files(m_root).isEmpty());

        // With the blocker gone, finishUploads alone is expected to make the copy and send it.
        QVERIFY(QFile::remove(waiting));
        serwis->finishUploads();
        QCOMPARE(files(m_root), (QStringList{u"1.json"_s, u"1_0.bin"_s}));
        QCOMPARE(readWholeFile(m_root + u"/1_0.bin"_s), readWholeFile(m_home + u"/eWUS_Potwierdzenia/"_s + kName));
        QVERIFY(files(waiting).isEmpty());
    }

    void uploadTurnedOffLeavesWaitingFiles()
    {
        PeerProcess peer;
        QVERIFY2(uploadToReceiver(peer), qPrintable(peer.errors()));
        auto serwis = service();
        TKonfig off = m_konfig;
        off.UploadDest = TKonfig::udNie;
        // Upload is turned off before any run or check.
        serwis->ZastosujKonfiguracje(off);

        const QString waiting = m_home + u"/eWUS_PotwierdzeniaFTP"_s;
        QDir().mkpath(waiting);
        QVERIFY(writeWholeFile(waiting + u"/20130305_140300_44051401359.xml"_s, "\xEF\xBB\xBF<a/>\r\n"));
        // The run started here must send nothing while upload is off.
        serwis->UruchomWysylanie();
        // A new check stores its confirmation but makes no waiting copy.
        QVERIFY(!checkAndFinish(*serwis).isEmpty());
        // No upload run is left going.
        QVERIFY(!serwis->uploadRunning());
        // The earlier waiting file stays, and no copy for kName is added.
        QCOMPARE(files(waiting), QStringList{u"20130305_140300_44051401359.xml"_s});
        QVERIFY(files(m_root).isEmpty());
    }
};

PELMORA_TEST(TestServiceUpload)
#include "tst_serviceupload.moc"
