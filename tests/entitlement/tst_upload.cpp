// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "entitlement/uploadtransfer.h"
#include "testpeers.h"
#include "testrunner.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// Folder of the peer scripts (ftpserver.py, httpreceiver.py, trickle.py), fixed at build time by
// PELMORA_PEERS_DIR; each script is run with systemPython() through a PeerProcess.
const QString kPeers = QStringLiteral(PELMORA_PEERS_DIR);

// A file that cannot be opened reads as an empty array, so a missing upload makes the following
// QCOMPARE fail rather than stopping the test with an error.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates an existing file; a failed open is recorded by QVERIFY, which
// returns from this helper only, so the caller goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Takes the list by value and returns it sorted, so a directory listing can be compared without
// depending on the order its entries come in.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Runs the FTP and HTTP upload functions against local peer processes in temporary folders,
// checking what arrives, what is removed from the waiting folder and what must stay there.
class TestUpload final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_certDir;
    // Filled once by initTestCase inside m_certDir. The CA goes into every FtpSettings, and the
    // server certificate and key go to the FTP peer in TLS rows, so both must live as long as the
    // test object.
    TestCertificates m_certs;

    // A waiting folder with n confirmation-like files; returns their paths in order.
    QStringList makeWaiting(const QString &dir, int n)
    {
        QStringList paths;
        QDir().mkpath(dir);
        for (int i = 0; i < n; ++i) {
            // The index becomes the seconds digit: i = 0 gives 20130305_140300_44051401359.xml and
            // i = 1 gives ..._140301_.... The number in the body makes each file's content
            // distinct, so a test can tell which file arrived.
            const QString path = dir + u"/20130305_14030%1_44051401359.xml"_s.arg(i);
            writeFile(path, "\xEF\xBB\xBF<x>" + QByteArray::number(i) + "</x>\r\n");
            paths << path;
        }
        return paths;
    }

    bool startFtp(PeerProcess &peer, const QString &root, const QStringList &extra = {})
    {
        // Starts ftpserver.py serving root, with extra options such as TLS certificates or failure
        // switches appended; callers report a false result with peer.errors().
        return peer.start(systemPython(), QStringList{kPeers + u"/ftpserver.py"_s, u"--root"_s, root} + extra);
    }

    FtpSettings ftpSettings(int port) const
    {
        // Settings for the local FTP peer on the given port. The wrong-password row changes only
        // the password, so user and secret are the credentials the peer accepts. The test CA lets
        // TLS verify the peer's certificate.
        FtpSettings s;
        s.host = u"127.0.0.1"_s;
        s.port = port;
        s.user = u"user"_s;
        s.password = u"secret"_s;
        s.caFile = m_certs.caCert;
        s.timeoutMs = 5000;
        return s;
    }

private slots:
    // If the certificates cannot be made, Qt Test runs none of the test functions, and every FTP
    // test needs the CA.
    void initTestCase() { QVERIFY(makeTestCertificates(m_certDir.path(), m_certs)); }

    // Each row gives a local name, the names already on the server and the expected remote name.
    // _N goes before the last dot, with N counting up from 1, and names compare without regard to
    // letter case. With a.xml and a_1 to a_9 all taken, there is no name.
    void remoteNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << u"a.xml"_s << QStringList{u"b.xml"_s} << u"a.xml"_s;
        QTest::newRow("up to _2 taken") << u"a.xml"_s << QStringList{u"a.xml"_s, u"a_1.xml"_s, u"a_2.xml"_s}
                                        << u"a_3.xml"_s;
        QTest::newRow("letter case ignored") << u"a.xml"_s << QStringList{u"A.XML"_s, u"a_1.Xml"_s} << u"a_2.xml"_s;
        // Only the last dot splits the name, so a.b.xml gets its suffix between a.b and .xml,
        // giving a.b_1.xml.
        QTest::newRow("last dot splits") << u"a.b.xml"_s << QStringList{u"a.b.xml"_s} << u"a.b_1.xml"_s;
        QTest::newRow("no extension") << u"name"_s << QStringList{u"name"_s} << u"name_1"_s;
        QTest::newRow("percent signs stay") << u"a%1.x%2ml"_s << QStringList{u"a%1.x%2ml"_s} << u"a%1_1.x%2ml"_s;
        // all holds a.xml and a_1.xml to a_8.xml, leaving a_9.xml as the only free name; the next
        // row adds a_9.xml, which takes every candidate.
        QStringList all{u"a.xml"_s};
        for (int n = 1; n <= 8; ++n)
            all << u"a_%1.xml"_s.arg(n);
        QTest::newRow("_9 free") << u"a.xml"_s << all << u"a_9.xml"_s;
        QTest::newRow("all taken") << u"a.xml"_s << (all << u"a_9.xml"_s) << QString();
    }

    void remoteNames()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, server);
        QFETCH(QString, expected);
        // NazwaNaSerwerzeFtp returns an optional; value_or turns "no free name" into an empty
        // QString, which matches the empty expected value of the all-taken row.
        QCOMPARE(NazwaNaSerwerzeFtp(file, server).value_or(QString()), expected);
    }

    // Three connection modes; no row combines explicit TLS with active mode.
    void ftp_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("passive");
        QTest::newRow("plain passive") << false << true;
        QTest::newRow("plain active") << false << false;
        QTest::newRow("explicit TLS") << true << true;
    }

    // Uploads two waiting files. The first must land under the lowest free suffix, even though one
    // taken name differs only in letter case; the second keeps its own name. Both then leave the
    // waiting folder.
    void ftp()
    {
        QFETCH(bool, tls);
        QFETCH(bool, passive);
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/server"_s;
        QDir().mkpath(root);
        const QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 2);
        // The first file's name is taken up to _2 (one in other letter case).
        writeFile(root + u"/20130305_140300_44051401359.xml"_s, "old");
        writeFile(root + u"/20130305_140300_44051401359_1.XML"_s, "old");
        writeFile(root + u"/20130305_140300_44051401359_2.xml"_s, "old");

        PeerProcess peer;
        const QStringList extra =
            tls ? QStringList{u"--tls-cert"_s, m_certs.serverCert, u"--tls-key"_s, m_certs.serverKey} : QStringList{};
        QVERIFY2(startFtp(peer, root, extra), qPrintable(peer.errors()));
        FtpSettings settings = ftpSettings(peer.port());
        settings.requireTls = tls;
        settings.passive = passive;

        // Read before the upload, because the upload removes the waiting file.
        const QByteArray first = readAll(files[0]);
        QCOMPARE(WyslijPlikiFtp(settings, files), 2);
        // _1 and _2 are taken, the .XML one counting because case is ignored, so the first file's
        // content must be under _3.
        QCOMPARE(readAll(root + u"/20130305_140300_44051401359_3.xml"_s), first);
        // The file already on the server under the plain name is not overwritten.
        QCOMPARE(readAll(root + u"/20130305_140300_44051401359.xml"_s), QByteArray("old"));
        QVERIFY(QFile::exists(root + u"/20130305_140301_44051401359.xml"_s));
        // Both sent files are deleted locally, leaving the waiting folder empty.
        QVERIFY(QDir(tmp.path() + u"/wait"_s).isEmpty());
    }

    // sent is the count WyslijPlikiFtp must return. The drop row's peer closes after one file
    // (--drop-after-files 1), so exactly one is confirmed before the break.
    void ftpFailuresKeepFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("sent");
        QTest::newRow("TLS required, server without") << u"notls"_s << 0;
        QTest::newRow("wrong password") << u"password"_s << 0;
        QTest::newRow("nobody listening") << u"closed"_s << 0;
        QTest::newRow("dropped mid-transfer") << u"drop"_s << 1;
    }

    void ftpFailuresKeepFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, sent);
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/server"_s;
        QDir().mkpath(root);
        const QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 3);

        PeerProcess peer;
        QVERIFY2(startFtp(peer, root, kind == u"drop"_s ? QStringList{u"--drop-after-files"_s, u"1"_s} : QStringList{}),
                 qPrintable(peer.errors()));
        FtpSettings settings = ftpSettings(peer.port());
        // In the notls row the client demands TLS from a peer started without certificates. It
        // must give up before storing anything, as the check on root below shows.
        settings.requireTls = kind == u"notls"_s;
        if (kind == u"password"_s)
            settings.password = u"wrong"_s;
        // The port is already taken from the peer before it stops, so the client connects to a
        // port where nothing listens.
        if (kind == u"closed"_s)
            peer.stop();

        QCOMPARE(WyslijPlikiFtp(settings, files), sent);
        // Whatever was not confirmed as sent is still waiting, complete.
        for (int i = sent; i < files.size(); ++i)
            QVERIFY(QFile::exists(files[i]));
        if (kind == u"notls"_s)
            QVERIFY(QDir(root).isEmpty());
    }

    // Six rows: for FTP and for HTTP, the first waiting file is made empty, a symbolic link, or a
    // FIFO.
    void onlyRegularFilesGo_data()
    {
        QTest::addColumn<bool>("ftp");
        QTest::addColumn<QString>("kind");
        for (const bool ftp : {true, false}) {
            const char *proto = ftp ? "FTP" : "HTTP";
            // An empty file is the trace of a failed write.
            QTest::addRow("%s empty", proto) << ftp << u"empty"_s;
            QTest::addRow("%s symbolic link", proto) << ftp << u"symlink"_s;
            QTest::addRow("%s FIFO", proto) << ftp << u"fifo"_s;
        }
    }

    // What is not a regular file with content is neither sent nor deleted; the rest goes.
    void onlyRegularFilesGo()
    {
        QFETCH(bool, ftp);
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/server"_s;
        QDir().mkpath(root);
        QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 2);
        // The first waiting file is removed and its path reused for the special kind, while
        // files[1] stays an ordinary file that must go.
        QVERIFY(QFile::remove(files[0]));
        // Target of the symbolic link row; its content is checked at the end to show it was not
        // altered through the link.
        const QString secret = tmp.path() + u"/secret.txt"_s;
        writeFile(secret, "not for the server");
        if (kind == u"empty"_s)
            writeFile(files[0], QByteArray());
        else if (kind == u"symlink"_s)
            QVERIFY(QFile::link(secret, files[0]));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(files[0]).constData(), 0600), 0);
        PeerProcess peer;
        if (ftp) {
            QVERIFY2(startFtp(peer, root), qPrintable(peer.errors()));
            QCOMPARE(WyslijPlikiFtp(ftpSettings(peer.port()), files), 1);
            // Only the regular file reached the server, under its own name.
            QCOMPARE(QDir(root).entryList(QDir::Files), QStringList{QFileInfo(files[1]).fileName()});
        } else {
            QVERIFY2(peer.start(systemPython(), {kPeers + u"/httpreceiver.py"_s, u"--root"_s, root}),
                     qPrintable(peer.errors()));
            QCOMPARE(WyslijPlikiHttp(u"http://127.0.0.1:%1/"_s.arg(peer.port()), QString(), files), 1);
            // The receiver writes each request as n.json, numbered from 1; since only one upload
            // is counted, 1.json must name the regular file.
            const QJsonObject req = QJsonDocument::fromJson(readAll(root + u"/1.json"_s)).object();
            QCOMPARE(req[u"parts"_s].toArray()[0][u"filename"_s].toString(), QFileInfo(files[1]).fileName());
        }
        // exists() follows a link to its target; isSymLink() keeps the check true for the link
        // row, where the link itself must still be there.
        QVERIFY(QFileInfo(files[0]).exists() || QFileInfo(files[0]).isSymLink());
        QVERIFY(!QFile::exists(files[1]));
        QCOMPARE(readAll(secret), QByteArray("not for the server"));
    }

    // While the server delays its confirmation, the waiting file is replaced by rename with new
    // content. The upload is still counted, but the file now at that path must not be deleted.
    void replacedDuringUploadStays()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/server"_s;
        QDir().mkpath(root);
        const QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 1);
        const QByteArray first = readAll(files[0]);
        PeerProcess peer;
        QVERIFY2(startFtp(peer, root, {u"--store-delay"_s, u"1.5"_s}), qPrintable(peer.errors()));

        // Starts at -1, so a thread that never assigned it fails the check. The lambda captures by
        // reference, hence the join before sent is read.
        int sent = -1;
        std::thread upload([&] { sent = WyslijPlikiFtp(ftpSettings(peer.port()), files); });
        // While the server holds back its confirmation, a retry's answer (same PESEL, same second)
        // is renamed over the waiting file, as the check job does.
        const QString onServer = root + u'/' + QFileInfo(files[0]).fileName();
        // Waits up to 5000 ms until the server holds the original content: the data is stored, but
        // --store-delay 1.5 is still holding back the confirmation.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(onServer), first, 5000);
        // Writing beside the file and renaming over it swaps the path to a new file in one step,
        // so the uploader never sees a half-written replacement.
        writeFile(files[0] + u".new"_s, "\xEF\xBB\xBF<retry/>\r\n");
        QCOMPARE(
            std::rename(QFile::encodeName(files[0] + u".new"_s).constData(), QFile::encodeName(files[0]).constData()),
            0);
        // A std::thread must be joined before it is destroyed; joining here also makes sent final.
        upload.join();

        QCOMPARE(sent, 1);
        QCOMPARE(readAll(files[0]), QByteArray("\xEF\xBB\xBF<retry/>\r\n"));
    }

    void slowReceiverEndsAtTheDeadline_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("reply trickles") << QStringList();
        QTest::newRow("never answers") << QStringList{u"--silent"_s};
    }

    // With deadline.base at 2 s, the HTTP upload must give up on a receiver that answers slowly or
    // not at all, count nothing as sent and leave both files waiting.
    void slowReceiverEndsAtTheDeadline()
    {
        QFETCH(QStringList, options);
        QTemporaryDir tmp;
        const QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 2);
        PeerProcess peer;
        QVERIFY2(peer.start(systemPython(), QStringList{kPeers + u"/trickle.py"_s} + options),
                 qPrintable(peer.errors()));
        TransferDeadline deadline;
        deadline.base = std::chrono::seconds(2);
        QCOMPARE(WyslijPlikiHttp(u"http://127.0.0.1:%1/"_s.arg(peer.port()), QString(), files, deadline), 0);
        QVERIFY(QFile::exists(files[0]) && QFile::exists(files[1]));
    }

    // Three files go to /upload.php, one request each. The receiver records every request as
    // n.json and each part's body as n_0.bin, which is compared with the content read before the
    // upload.
    void http()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/received"_s;
        QDir().mkpath(root);
        const QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 3);
        const QByteArray second = readAll(files[1]);

        PeerProcess peer;
        QVERIFY2(peer.start(systemPython(), {kPeers + u"/httpreceiver.py"_s, u"--root"_s, root}),
                 qPrintable(peer.errors()));
        QCOMPARE(WyslijPlikiHttp(u"http://127.0.0.1:%1/upload.php"_s.arg(peer.port()), QString(), files), 3);
        QVERIFY(QDir(tmp.path() + u"/wait"_s).isEmpty());
        // Requests are numbered from 1 in sending order, so request n must carry files[n - 1] as
        // field "file" with type text/xml.
        for (int n = 1; n <= 3; ++n) {
            const QJsonObject req = QJsonDocument::fromJson(readAll(root + u"/%1.json"_s.arg(n))).object();
            QCOMPARE(req[u"path"_s].toString(), u"/upload.php"_s);
            const QJsonArray parts = req[u"parts"_s].toArray();
            QCOMPARE(parts.size(), 1); // one file per request
            QCOMPARE(parts[0][u"field"_s].toString(), u"file"_s);
            QCOMPARE(parts[0][u"filename"_s].toString(), QFileInfo(files[n - 1]).fileName());
            QCOMPARE(parts[0][u"type"_s].toString(), u"text/xml"_s);
        }
        QCOMPARE(readAll(root + u"/2_0.bin"_s), second);
    }

    // The receiver fails the second request. The first file is sent and deleted, and the upload
    // stops there, so the second and third files stay waiting.
    void httpErrorStopsAtThatFile()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u"/received"_s;
        QDir().mkpath(root);
        const QStringList files = makeWaiting(tmp.path() + u"/wait"_s, 3);
        PeerProcess peer;
        QVERIFY2(
            peer.start(systemPython(), {kPeers + u"/httpreceiver.py"_s, u"--root"_s, root, u"--fail-on"_s, u"2"_s}),
            qPrintable(peer.errors()));
        QCOMPARE(WyslijPlikiHttp(u"http://127.0.0.1:%1/"_s.arg(peer.port()), QString(), files), 1);
        QVERIFY(!QFile::exists(files[0]));
        QVERIFY(QFile::exists(files[1]) && QFile::exists(files[2]));
        // Only the first request's record and part body exist, so the third file was not tried
        // after the failure.
        QCOMPARE(sorted(QDir(root).entryList(QDir::Files)), (QStringList{u"1.json"_s, u"1_0.bin"_s}));

        // Other schemes are refused outright, and the files stay.
        QCOMPARE(WyslijPlikiHttp(u"file:///etc/passwd"_s, QString(), files.mid(1)), 0);
        QVERIFY(QFile::exists(files[1]));
    }
};

PELMORA_TEST(TestUpload)
#include "tst_upload.moc"
