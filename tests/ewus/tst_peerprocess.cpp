// SPDX-License-Identifier: MIT
// The starter of helper programs that ewus-sim's starter and the certificate maker share.
#include <QElapsedTimer>
#include <QTest>

#include "peerprocess.h"
#include "testrunner.h"

using namespace pelmora::peer;
using namespace Qt::StringLiterals;

class TestPeerProcess final : public QObject
{
    Q_OBJECT

private slots:
    void linesStderrAndExitCode()
    {
        PeerProcess p;
        // cat ends at once: the peer's input is not ours (the web host reads commands from its own).
        QVERIFY(p.start(u"/bin/sh"_s, {u"-c"_s, u"cat; echo one; echo two; echo oops >&2; exit 3"_s},
                        PeerProcess::Stderr::Capture));
        QByteArray line;
        QVERIFY(p.readLine(line, 10000));
        QCOMPARE(line, "one");
        QVERIFY(p.readLine(line, 10000));
        QCOMPARE(line, "two");
        int code = -1;
        QVERIFY(p.waitForFinished(10000, &code));
        QCOMPARE(code, 3);
        QCOMPARE(p.error(), u"oops\n"_s);
        QVERIFY(!p.running());
    }

    void failures()
    {
        PeerProcess missing;
        QVERIFY(!missing.start(u"/nonexistent/peer"_s, {}, PeerProcess::Stderr::Forward));
        QVERIFY(missing.error().contains(u"No such file"_s));

        PeerProcess silent;
        QVERIFY(silent.start(u"/bin/sleep"_s, {u"30"_s}, PeerProcess::Stderr::Forward));
        QByteArray line;
        QElapsedTimer t;
        t.start();
        QVERIFY(!silent.readLine(line, 200)); // no line: a time-out, not a hang
        int code = -1;
        QVERIFY(!silent.waitForFinished(200, &code)); // still running: killed
        QVERIFY(t.elapsed() < 20000);
        QVERIFY(!silent.running());

        PeerProcess killedBySignal;
        QVERIFY(killedBySignal.start(u"/bin/sh"_s, {u"-c"_s, u"kill -9 $$"_s}, PeerProcess::Stderr::Forward));
        QVERIFY(!killedBySignal.waitForFinished(10000, &code));
    }
};

PELMORA_TEST(TestPeerProcess)
#include "tst_peerprocess.moc"
