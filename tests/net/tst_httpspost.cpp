// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "net/curleasy.h"
#include "net/httpspost.h"
#include "net/neterror.h"
#include "simprocess.h"
#include "testpeers.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {
// Every test posts to this path; the simulator answers it with status 500 and a SOAP fault body,
// which replyOfAnyStatusIsReturned checks.
const auto AuthPath = u"/ws-broker-server-ewus/services/Auth"_s;
const QByteArray XmlType = "text/xml; charset=\"utf-8\"";

// Runs one post of a fixed body and turns a thrown NetError into its message. An empty result
// means post returned a reply, whatever its status, so callers test for a non-empty string to
// prove that the post failed.
QString postError(HttpsPostClient &client, const QString &url)
{
    try {
        (void)client.post(url, "<x/>", XmlType);
    } catch (const NetError &e) {
        return e.message();
    }
    return {};
}
} // namespace

// Drives HttpsPostClient and CurlEasy against a simulator process or a peer script over TLS, then
// checks what the server logged as well as what the client returned or threw.
class TestHttpsPost final : public QObject
{
    Q_OBJECT

private slots:
    // A 500 reply is still a reply rather than an error: post returns the status, the content type
    // and the body, and the simulator logs the one body it received, unchanged.
    void replyOfAnyStatusIsReturned()
    {
        sim::SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        HttpsPostClient client(sim.caFile());
        const HttpReply reply = client.post(sim.baseUrl() + AuthPath, "<x/>", XmlType);
        QCOMPARE(reply.status, 500L);
        // The content type comes back exactly as the server spelt it, not as XmlType was spelt in
        // the request.
        QCOMPARE(reply.contentType, QByteArray("text/xml;charset=UTF-8"));
        QVERIFY(reply.body.contains("soapenv:Fault"));
        const QList<sim::LoggedRequest> logged = sim.requests();
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged[0].body, QByteArray("<x/>"));
    }

    // A capture serves one transfer: the next one on the same handle leaves that buffer alone
    // (it is usually a local of a function that has returned by then) and writes nowhere.
    void captureEndsWithItsTransfer()
    {
        sim::SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        CurlEasy easy;
        easy.requireVerifiedTls(sim.caFile());
        const QByteArray url = (sim.baseUrl() + AuthPath).toUtf8();
        easy.set(CURLOPT_URL, url.constData());
        easy.set(CURLOPT_POSTFIELDS, "<x/>");
        QByteArray first;
        // The capture is bound to first, with a limit of 1024 * 1024 = 1048576 bytes, for the next
        // perform only.
        easy.captureBody(&first, 1024 * 1024);
        easy.perform(u"first"_s);
        QVERIFY(first.contains("soapenv:Fault"));
        // This copy is taken before the second transfer. If the capture still pointed at first,
        // the second fault body would be appended to it and the comparison below would fail.
        const QByteArray kept = first;
        easy.perform(u"second"_s);
        QCOMPARE(first, kept);
        // Both transfers reached the server, so the second was really performed and simply wrote
        // its body nowhere.
        QCOMPARE(sim.requests().size(), 2);
    }

    // Three posts on one client arrive from the same client port, which shows that one connection
    // is kept and reused rather than a new one opened for each post.
    void connectionIsReused()
    {
        sim::SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        HttpsPostClient client(sim.caFile());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(client.post(sim.baseUrl() + AuthPath, "<x/>", XmlType).status, 500L);
        const QList<sim::LoggedRequest> logged = sim.requests();
        QCOMPARE(logged.size(), 3);
        QCOMPARE(logged[1].clientPort, logged[0].clientPort);
        QCOMPARE(logged[2].clientPort, logged[0].clientPort);
    }

    void unknownCaIsRefused()
    {
        sim::SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        HttpsPostClient client; // the system's store does not know the test CA
        // The failure happens during the TLS handshake, so the simulator never logs a request.
        QVERIFY(!postError(client, sim.baseUrl() + AuthPath).isEmpty());
        QVERIFY(sim.requests().isEmpty());
    }

    void foreignHostNameIsRefused()
    {
        sim::SimProcess sim;
        // The certificate names 127.0.0.1 and localhost only.
        QVERIFY2(sim.start({u"--host=127.0.0.2"_s}), qPrintable(sim.error()));
        HttpsPostClient client(sim.caFile());
        const QString error = postError(client, u"https://127.0.0.2:%1"_s.arg(sim.port()) + AuthPath);
        QVERIFY2(error.contains(u"target host name '127.0.0.2'"_s), qPrintable(error));
        QVERIFY(sim.requests().isEmpty());
    }

    // An empty fragment is contained in any string, so the first two rows only need some error.
    // The third row needs the size-cap text in the message.
    void failures_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("truncated body") << QStringList{u"--truncate"_s} << u""_s;
        QTest::newRow("closed after headers") << QStringList{u"--close"_s} << u""_s;
        QTest::newRow("over the size cap") << QStringList{u"--body-file"_s, u"big"_s} << u"przekracza"_s;
    }

    void failures()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, fragment);
        sim::SimProcess sim;
        // The placeholder "big" is swapped for the path of a file of 2 * 1024 * 1024 + 1 = 2097153
        // bytes, one byte over the client's cap below.
        if (options.contains(u"big"_s)) {
            QFile big(sim.tempPath(u"big"_s));
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write(QByteArray(2 * 1024 * 1024 + 1, 'x'));
            big.close();
            options.replace(options.indexOf(u"big"_s), big.fileName());
        }
        QVERIFY2(sim.start(options), qPrintable(sim.error()));
        // The cap is 2097152 bytes, so the big body exceeds it by exactly one byte.
        HttpsPostClient client(sim.caFile(), 2 * 1024 * 1024);
        const QString error = postError(client, sim.baseUrl() + AuthPath);
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(fragment), qPrintable(error));
    }

    void tricklingReplyEndsAtTheDeadline()
    {
        // Two bytes every half second pass the stall rule; only the overall deadline ends it.
        QTemporaryDir dir;
        test::TestCertificates certs;
        QVERIFY(test::makeTestCertificates(dir.path(), certs));
        test::PeerProcess peer;
        QVERIFY2(peer.start(test::systemPython(), {QStringLiteral(PELMORA_PEERS_DIR "/trickle.py"), u"--tls-cert"_s,
                                                   certs.serverCert, u"--tls-key"_s, certs.serverKey}),
                 qPrintable(peer.errors()));
        // A two-second overall deadline with the default reply cap. The trickle never stalls long
        // enough to trip anything else.
        HttpsPostClient client(certs.caCert, HttpsPostClient::DefaultMaxReplyBytes, std::chrono::seconds(2));
        const QString error = postError(client, u"https://127.0.0.1:%1/"_s.arg(peer.port()) + AuthPath);
        // The message opens with the connection-error prefix and carries curl's own "timed out"
        // text.
        QVERIFY2(error.startsWith(u"Błąd połączenia z https://127.0.0.1"_s), qPrintable(error));
        QVERIFY2(error.contains(u"timed out"_s), qPrintable(error));
    }

    void connectionRefused()
    {
        // Binds an ephemeral port on localhost and closes it again, leaving a port that most
        // likely has no listener, so the connect is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        HttpsPostClient client;
        const QString error = postError(client, u"https://127.0.0.1:%1/"_s.arg(port));
        QVERIFY2(error.startsWith(u"Błąd połączenia z https://127.0.0.1"_s), qPrintable(error));
    }

    // Any error counts here: the test shows only that a plain http URL never yields a reply.
    void plainHttpIsRefused()
    {
        HttpsPostClient client;
        QVERIFY(!postError(client, u"http://127.0.0.1:1/"_s).isEmpty());
    }
};

PELMORA_TEST(TestHttpsPost)
#include "tst_httpspost.moc"
