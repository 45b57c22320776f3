// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"
#include "testpeers.h"
#include "testrunner.h"
#include "toolrun.h"
#include "update/manifest.h"
#include "update/updsign.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

class TestUpdateTool final : public QObject
{
    Q_OBJECT

private slots:
    void keygenPublishAndRefusedRun()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path() + u'/';
        const ToolRun key = runTool({u"update"_s, u"keygen"_s, d + u"k.pem"_s});
        QCOMPARE(key.exitCode, 0);
        const QByteArray pub = KluczZBase64(key.out.trimmed());
        QCOMPARE(pub.size(), 32);
        QCOMPARE(QFileInfo(d + u"k.pem"_s).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(runTool({u"update"_s, u"keygen"_s, d + u"k.pem"_s}).exitCode, 1);

        QVERIFY(writeWholeFile(d + u"rel/pelmora"_s, "#!/bin/sh\n") ||
                (QDir().mkpath(d + u"rel/sub"_s) && writeWholeFile(d + u"rel/pelmora"_s, "#!/bin/sh\n")));
        QDir().mkpath(d + u"rel/sub"_s);
        QVERIFY(writeWholeFile(d + u"rel/sub/big.txt"_s, QByteArray(5000, 'x')));
        QVERIFY(writeWholeFile(d + u"rel/Pel.puv"_s, R"(<QXU><Plik ID="pelmora" Wersja="1.2.3.4"/></QXU>)"));
        const ToolRun pub1 = runTool({u"update"_s, u"publish"_s, u"--program-id"_s, u"Pel"_s, u"--key"_s,
                                      d + u"k.pem"_s, d + u"rel"_s, d + u"out"_s});
        QVERIFY2(pub1.exitCode == 0, qPrintable(pub1.err));
        const QByteArray manifest = readWholeFile(d + u"out/Pel.upd"_s);
        QVERIFY(PodpisPoprawny(manifest, readWholeFile(d + u"out/Pel.upd.sig"_s), pub));
        TDaneUpdate m;
        m.CzytajZBajtow(manifest);
        QCOMPARE(m.Info.ProgramID, u"Pel"_s);
        QCOMPARE(m.Pliki().Count(), 2);
        const TPlikUpdate *exe = m.Pliki().Znajdz(u"pelmora"_s);
        QVERIFY(exe);
        QCOMPARE(exe->Wersja, u"1.2.3.4"_s);
        QCOMPARE(exe->Sha256, Sha256Hex(readWholeFile(d + u"out/Pel/pelmora"_s)));
        const TPlikUpdate *big = m.Pliki().Znajdz(u"sub/big.txt"_s);
        QVERIFY(big && big->Pack);
        QCOMPARE(big->Sha256, Sha256Hex(readWholeFile(d + u"out/Pel/sub/big.txt.pack"_s)));

        // sign gives the same signature file the publish made.
        QCOMPARE(runTool({u"update"_s, u"sign"_s, u"--key"_s, d + u"k.pem"_s, d + u"out/Pel.upd"_s}).exitCode, 0);
        QVERIFY(PodpisPoprawny(manifest, readWholeFile(d + u"out/Pel.upd.sig"_s), pub));

        // The stock build trusts another key: the run is refused and changes nothing.
        PeerProcess http;
        QVERIFY2(http.start(systemPython(),
                            {QStringLiteral(PELMORA_UPDATE_PEERS_DIR) + u"/httpfiles.py"_s, u"--root"_s, d + u"out"_s}),
                 qPrintable(http.errors()));
        QDir().mkpath(d + u"home"_s);
        QVERIFY(writeWholeFile(d + u"home/pelmora"_s, "old"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PELMORA_HOME"_s, d + u"home"_s);
        env.insert(u"PELMORA_UPDATE_FTP_HOST"_s, u"127.0.0.1:1"_s);
        const ToolRun run = runTool({u"update"_s, u"run"_s, u"--program-id"_s, u"Pel"_s, u"--uri"_s,
                                     u"http://127.0.0.1:%1/"_s.arg(http.port())},
                                    env);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.isEmpty());
        QCOMPARE(QDir(d + u"home"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"pelmora"_s});

        QCOMPARE(runTool({u"update"_s, u"run"_s}).exitCode, 2);
        QCOMPARE(runTool({u"update"_s, u"publish"_s, u"--program-id"_s, u"P"_s, d}).exitCode, 2);
        QCOMPARE(runTool({u"update"_s, u"frobnicate"_s}).exitCode, 2);
    }
};

PELMORA_TEST(TestUpdateTool)
#include "tst_updatetool.moc"
