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
#include "update/qxupdate.h"
#include "update/updsign.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// A program of the given version that records how it was started.
QByteArray testProgram(const QByteArray &version, const QString &record)
{
    // The script writes the version on the first line, then each argument on its own line via
    // printf '%s\n'. Quotes, backslashes and $ are therefore recorded exactly as received. The
    // record path is single-quoted inside the script.
    return "#!/bin/sh\n{ echo " + version + "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
           QFile::encodeName(record) + "'\n";
}

// The folder's entries, sorted, one string (readable when a comparison fails).
QString entries(const QString &folder)
{
    // Hidden entries are included, so leftover dot-folders also show up in comparisons.
    QStringList e = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    e.sort();
    return e.join(u' ');
}

} // namespace

class TestUpdateTool final : public QObject
{
    Q_OBJECT

private slots:
    void keygenPublishAndRefusedRun()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path() + u'/';
        // keygen prints the public key as base64 on stdout.
        const ToolRun key = runTool({u"update"_s, u"keygen"_s, d + u"k.pem"_s});
        QCOMPARE(key.exitCode, 0);
        const QByteArray pub = KluczZBase64(key.out.trimmed());
        QCOMPARE(pub.size(), 32);
        // With the user bits masked off, only owner read and write remain.
        QCOMPARE(QFileInfo(d + u"k.pem"_s).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // A second keygen on an existing key exits with 1.
        QCOMPARE(runTool({u"update"_s, u"keygen"_s, d + u"k.pem"_s}).exitCode, 1);

        // Same retry pattern: the first write fails while rel does not exist.
        QVERIFY(writeWholeFile(d + u"rel/pelmora"_s, "#!/bin/sh\n") ||
                (QDir().mkpath(d + u"rel/sub"_s) && writeWholeFile(d + u"rel/pelmora"_s, "#!/bin/sh\n")));
        QDir().mkpath(d + u"rel/sub"_s);
        QByteArray lines;
        // 400 short numbered lines compress well, so big.txt is published packed.
        for (int i = 0; i < 400; ++i)
            lines += "line " + QByteArray::number(i * 7919 % 1000) + '\n';
        QVERIFY(writeWholeFile(d + u"rel/sub/big.txt"_s, lines));
        // Would inflate beyond what the engine accepts from a pack: published as it is.
        QVERIFY(writeWholeFile(d + u"rel/sub/flat.txt"_s, QByteArray(5000, 'x')));
        // The release's version file supplies the executable's version. The manifest has three
        // records, so the version file itself is not published as a file.
        QVERIFY(writeWholeFile(d + u"rel/Pel.puv"_s, R"(<QXU><Plik ID="pelmora" Wersja="1.2.3.4"/></QXU>)"));
        const ToolRun pub1 = runTool({u"update"_s, u"publish"_s, u"--program-id"_s, u"Pel"_s, u"--key"_s,
                                      d + u"k.pem"_s, d + u"rel"_s, d + u"out"_s});
        QVERIFY2(pub1.exitCode == 0, qPrintable(pub1.err));
        const QByteArray manifest = readWholeFile(d + u"out/Pel.upd"_s);
        QVERIFY(PodpisPoprawny(manifest, readWholeFile(d + u"out/Pel.upd.sig"_s), pub));
        TDaneUpdate m;
        m.CzytajZBajtow(manifest);
        QCOMPARE(m.Info.ProgramID, u"Pel"_s);
        QCOMPARE(m.Pliki().Count(), 3);
        const TPlikUpdate *exe = m.Pliki().Znajdz(u"pelmora"_s);
        QVERIFY(exe);
        QCOMPARE(exe->Wersja, u"1.2.3.4"_s);
        // Sha256 covers the served bytes, which for a packed file are the .pack bytes.
        QCOMPARE(exe->Sha256, Sha256Hex(readWholeFile(d + u"out/Pel/pelmora"_s)));
        const TPlikUpdate *big = m.Pliki().Znajdz(u"sub/big.txt"_s);
        QVERIFY(big && big->Pack);
        QCOMPARE(big->Sha256, Sha256Hex(readWholeFile(d + u"out/Pel/sub/big.txt.pack"_s)));
        const TPlikUpdate *flat = m.Pliki().Znajdz(u"sub/flat.txt"_s);
        QVERIFY(flat && !flat->Pack);
        QCOMPARE(readWholeFile(d + u"out/Pel/sub/flat.txt"_s), QByteArray(5000, 'x'));

        // sign gives the same signature file the publish made.
        QCOMPARE(runTool({u"update"_s, u"sign"_s, u"--key"_s, d + u"k.pem"_s, d + u"out/Pel.upd"_s}).exitCode, 0);
        // The re-made signature still verifies against the same manifest.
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
        // An unreachable FTP host leaves HTTP as the only source for the run.
        env.insert(u"PELMORA_UPDATE_FTP_HOST"_s, u"127.0.0.1:1"_s);
        const ToolRun run = runTool({u"update"_s, u"run"_s, u"--program-id"_s, u"Pel"_s, u"--uri"_s,
                                     u"http://127.0.0.1:%1/"_s.arg(http.port())},
                                    env);
        // The tool's run uses its built-in key, so the test-key signature is refused: exit 1, an
        // error message, and the home folder unchanged.
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.err.isEmpty());
        QCOMPARE(QDir(d + u"home"_s).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"pelmora"_s});

        // Usage errors exit with 2: run without a program ID, publish without key or output
        // folder, and an unknown subcommand.
        QCOMPARE(runTool({u"update"_s, u"run"_s}).exitCode, 2);
        QCOMPARE(runTool({u"update"_s, u"publish"_s, u"--program-id"_s, u"P"_s, d}).exitCode, 2);
        QCOMPARE(runTool({u"update"_s, u"frobnicate"_s}).exitCode, 2);
    }

    // A release made with the tool, served over HTTP, applied by the embedded finalizer
    // (offscreen) and then rolled back; the engine trusts the test key in-process.
    void publishedUpdateAppliedAndRolledBack()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path() + u'/';
        // A folder name with a space exercises quoting in the finalizer's steps.
        const QString home = d + u"program folder/"_s;
        const QString record = d + u"started.txt"_s;
        const ToolRun key = runTool({u"update"_s, u"keygen"_s, d + u"k.pem"_s});
        QCOMPARE(key.exitCode, 0);
        const QByteArray pub = KluczZBase64(key.out.trimmed());
        QCOMPARE(pub.size(), 32);

        QVERIFY(QDir().mkpath(d + u"rel/dane"_s));
        QVERIFY(writeWholeFile(d + u"rel/pelmora"_s, testProgram("v2", record)));
        QVERIFY(writeWholeFile(d + u"rel/dane/opis.txt"_s, QByteArray(5000, 'n')));
        QVERIFY(writeWholeFile(d + u"rel/T.puv"_s,
                               R"(<QXU><Plik ID="pelmora" Wersja="2.0.0.0"/><Plik ID="dane/opis.txt" Wersja="2.0.0.0"/></QXU>)"));
        const ToolRun pubRun = runTool({u"update"_s, u"publish"_s, u"--program-id"_s, u"T"_s, u"--key"_s,
                                        d + u"k.pem"_s, d + u"rel"_s, d + u"out"_s});
        QVERIFY2(pubRun.exitCode == 0, qPrintable(pubRun.err));

        // The installed program, version 1, with its version record.
        QVERIFY(QDir().mkpath(home + u"dane"_s));
        QVERIFY(writeWholeFile(home + u"pelmora"_s, testProgram("v1", record)));
        // The installed program must be executable for the rollback to restart it.
        QVERIFY(QFile::setPermissions(home + u"pelmora"_s, QFile::permissions(home + u"pelmora"_s) |
                                                                QFile::ExeOwner | QFile::ExeUser));
        QVERIFY(writeWholeFile(home + u"dane/opis.txt"_s, "old text"));
        const QByteArray oldVersions =
            R"(<QXU><Plik ID="pelmora" Wersja="1.0.0.0"/><Plik ID="dane/opis.txt" Wersja="1.0.0.0"/></QXU>)";
        QVERIFY(writeWholeFile(home + u"pelmora.puv"_s, oldVersions));
        const QByteArray oldProgram = readWholeFile(home + u"pelmora"_s);

        PeerProcess http;
        QVERIFY2(http.start(systemPython(),
                            {QStringLiteral(PELMORA_UPDATE_PEERS_DIR) + u"/httpfiles.py"_s, u"--root"_s, d + u"out"_s}),
                 qPrintable(http.errors()));
        // A space, a double quote, a backslash and $HOME must reach the restarted program
        // unchanged.
        const QStringList params{u"-po aktualizacji"_s, u"a\"b"_s, u"c\\d"_s, u"$HOME"_s};
        // Shared setup for the update and rollback engines. The program is registered with an
        // empty version, so its version comes from pelmora.puv.
        const auto engine = [&](TQXUpdate &upd) {
            upd.UstawSciezkeProgramu(home + u"pelmora"_s);
            upd.UstawParametryProgramu(params);
            upd.UstawKluczPubliczny(pub);
            upd.ProgramID = u"T"_s;
            upd.HostFtp = u"127.0.0.1"_s;
            upd.PortFtp = 1; // nothing listens: HTTP is the way in
            upd.SetURI(u"http://127.0.0.1:%1/"_s.arg(http.port()));
            upd.Pliki().Add({u"pelmora"_s, QString(), home + u"pelmora"_s});
        };
        // What the restarted v2 program records: its version, then each parameter on its own line.
        const QString expectedRecord = u"v2\n"_s + params.join(u'\n') + u'\n';

        {
            TQXUpdate upd;
            engine(upd);
            QCOMPARE(upd.SprawdzAktualizacje(), TQXUpdate::TSprawdzResult::srOK);
            QVERIFY2(upd.Aktualizuj(), qPrintable(upd.OstatniBlad()));
            QCOMPARE(int(upd.UpdPliki().size()), 2);
            QVERIFY(TQXUpdate::UruchomFinalizatorPrzyWyjsciu());
            const QString finalizer = TQXUpdate::SciezkaFinalizatora();
            QVERIFY(QFileInfo(finalizer).isExecutable());
            // Nothing changed before the finalizer runs.
            QCOMPARE(readWholeFile(home + u"pelmora"_s), oldProgram);
            // The finalizer is started now rather than at exit. The wait below allows up to 20 s
            // for it to finish and restart the new program.
            QVERIFY(TQXUpdate::UruchomFinalizator());

            QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readWholeFile(record)), expectedRecord, 20000);
            QCOMPARE(readWholeFile(home + u"pelmora"_s), readWholeFile(d + u"rel/pelmora"_s));
            QVERIFY(QFileInfo(home + u"pelmora"_s).isExecutable());
            // Each replaced file, the version file included, keeps its previous content under the
            // .OLD suffix.
            QCOMPARE(readWholeFile(home + u"pelmora.OLD"_s), oldProgram);
            QCOMPARE(readWholeFile(home + u"dane/opis.txt"_s), QByteArray(5000, 'n'));
            QCOMPARE(readWholeFile(home + u"dane/opis.txt.OLD"_s), QByteArray("old text"));
            QCOMPARE(readWholeFile(home + u"pelmora.puv.OLD"_s), oldVersions);
            TPlikVer versions;
            versions.CzytajZPliku(home + u"pelmora.puv"_s);
            QCOMPARE(versions.PodajWersje(u"pelmora"_s), u"2.0.0.0"_s);
            QCOMPARE(versions.PodajWersje(u"dane/opis.txt"_s), u"2.0.0.0"_s);
            QVERIFY(QFileInfo::exists(home + u"pelmora.puu"_s));
            // The finalizer, its job and script and the downloads are gone.
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(finalizer), 20000);
            // Waits for the finalizer to delete itself, its job, its script and the downloads.
            QTRY_COMPARE_WITH_TIMEOUT(entries(home),
                                      u"dane pelmora pelmora.OLD pelmora.puu pelmora.puv pelmora.puv.OLD"_s, 20000);
            QCOMPARE(entries(home + u"dane"_s), u"opis.txt opis.txt.OLD"_s);
        }

        // Rollback: the previous files come back and the old program is started again.
        QFile::remove(record);
        {
            TQXUpdate upd;
            engine(upd);
            // The .puu written by the update makes rollback possible.
            QVERIFY(upd.AktualizacjaBack_Mozna());
            QVERIFY(upd.AktualizacjaBack_Wykonaj());
            const QString finalizer = TQXUpdate::SciezkaFinalizatora();
            QVERIFY(TQXUpdate::UruchomFinalizator());
            // Only the first line is checked: the old program records v1.
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readWholeFile(record)).section(u'\n', 0, 0), u"v1"_s, 20000);
            QCOMPARE(readWholeFile(home + u"pelmora"_s), oldProgram);
            QVERIFY(QFileInfo(home + u"pelmora"_s).isExecutable());
            QCOMPARE(readWholeFile(home + u"dane/opis.txt"_s), QByteArray("old text"));
            QCOMPARE(readWholeFile(home + u"pelmora.puv"_s), oldVersions);
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(finalizer), 20000);
            // After rollback the .OLD backups and the .puu are gone as well.
            QTRY_COMPARE_WITH_TIMEOUT(entries(home), u"dane pelmora pelmora.puv"_s, 20000);
            QCOMPARE(entries(home + u"dane"_s), u"opis.txt"_s);
        }
    }
};

PELMORA_TEST(TestUpdateTool)
#include "tst_updatetool.moc"
