// SPDX-License-Identifier: MIT
// The engine against real HTTP and FTP servers on 127.0.0.1.
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include "testfiles.h"
#include "testpeers.h"
#include "testrunner.h"
#include "update/manifest.h"
#include "update/qxupdate.h"
#include "update/updsign.h"
#include "updatepeer.h"
#include "util/errors.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;
using Upd = TQXUpdate;
using Pos = TQXUpdate::TDownloadingFilePos;

namespace {

// Folders holding the Python peer scripts, given as compile-time definitions.
const QString kPeers = QStringLiteral(PELMORA_PEERS_DIR);
const QString kUpdatePeers = QStringLiteral(PELMORA_UPDATE_PEERS_DIR);

// Builds a zlib stream like the engine's packed files. The buffer is sized by compressBound and
// then cut to the length compress reports in len.
QByteArray pack(const QByteArray &data)
{
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(data.constData()),
             uLong(data.size()));
    out.truncate(qsizetype(len));
    return out;
}

// One published file: manifest ID, path under the Pel folder, raw content, and whether it is
// served zlib-packed as path + ".pack".
struct Plik
{
    QString id;
    QString path;
    QByteArray content;
    bool pack = false;
};

} // namespace

class TestUpdateServers final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_key;
    QString m_otherKey;
    QString m_srv;  // what the HTTP server serves
    QString m_ftp;  // the FTP server's root
    QString m_prog; // program folder
    QString m_finalizer;
    QStringList m_started;

    // Wipes both server roots and publishes the files. Every record gets version 2.0, and its
    // DwnlSize and Sha256 describe the bytes actually served, packed or not. It then saves
    // Pel.upd, signs it with m_key unless signKey is given, and copies the same tree to the FTP
    // root. badPathOrHash set to "path" or "abs" swaps the target for a traversal or absolute
    // path. Set to "hash", it lists the digest of other bytes.
    void publish(const QList<Plik> &files, const QString &programId = u"Pel"_s, const QString &signKey = {},
                 const QString &badPathOrHash = {})
    {
        QDir(m_srv).removeRecursively();
        QDir(m_ftp).removeRecursively();
        QDir().mkpath(m_srv);
        QDir().mkpath(m_ftp);
        TDaneUpdate m;
        m.Info.ProgramID = programId;
        for (const Plik &f : files) {
            const QByteArray bytes = f.pack ? pack(f.content) : f.content;
            auto e = std::make_unique<TPlikUpdate>();
            e->PlikID = f.id;
            e->Wersja = u"2.0"_s;
            e->Adres = f.path;
            e->Pack = f.pack;
            e->PlikPath = badPathOrHash == u"path"_s  ? u"../../etc/x"_s
                          : badPathOrHash == u"abs"_s ? u"/etc/x"_s
                                                      : f.path;
            e->DwnlSize = qint32(bytes.size());
            e->Sha256 = badPathOrHash == u"hash"_s ? Sha256Hex("other") : Sha256Hex(bytes);
            m.Pliki().Add(std::move(e));
            const QString name = u"Pel/"_s + f.path + (f.pack ? u".pack"_s : QString());
            // The first write fails when the subfolder is missing. The folder is then created and
            // the write retried.
            QVERIFY(writeWholeFile(m_srv + name, bytes) ||
                    (QDir().mkpath(QFileInfo(m_srv + name).path()) && writeWholeFile(m_srv + name, bytes)));
        }
        m.ZapiszDoPliku(m_srv + u"Pel.upd"_s, false);
        // The saved file is read back so that the signature covers exactly the bytes the server
        // will send.
        const QByteArray manifest = readWholeFile(m_srv + u"Pel.upd"_s);
        QVERIFY(writeWholeFile(m_srv + u"Pel.upd.sig"_s, Podpisz(manifest, signKey.isEmpty() ? m_key : signKey)));
        // The FTP server serves the same tree.
        QDir().mkpath(m_ftp + u"Pel"_s);
        for (const Plik &f : files) {
            const QString name = u"Pel/"_s + f.path + (f.pack ? u".pack"_s : QString());
            QDir().mkpath(QFileInfo(m_ftp + name).path());
            QVERIFY(QFile::copy(m_srv + name, m_ftp + name));
        }
    }

    void engine(Upd &u, int httpPort, int ftpPort)
    {
        ustawSilnikTestowy(u, m_prog, m_finalizer, m_key, httpPort, ftpPort);
        // The argument with a space later shows up single-quoted in the restart command.
        u.UstawParametryProgramu({u"-a"_s, u"b c"_s});
    }

    bool startHttp(PeerProcess &p, const QStringList &extra = {})
    {
        // The HTTP peer serves m_srv and logs each requested path to http.log, which httpLog reads
        // back.
        return p.start(systemPython(), QStringList{kUpdatePeers + u"/httpfiles.py"_s, u"--root"_s, m_srv, u"--log"_s,
                                                   m_tmp.filePath(u"http.log"_s)} +
                                           extra);
    }
    bool startFtp(PeerProcess &p, const QStringList &extra = {})
    {
        // The FTP peer logs in user "update" with an empty password.
        return p.start(systemPython(), QStringList{kPeers + u"/ftpserver.py"_s, u"--root"_s, m_ftp, u"--user"_s,
                                                   u"update"_s, u"--password"_s, QString()} +
                                           extra);
    }
    QStringList httpLog() const
    {
        return QString::fromUtf8(readWholeFile(m_tmp.filePath(u"http.log"_s))).split(u'\n', Qt::SkipEmptyParts);
    }
    // Restores a one-file program folder holding the old script. It also deletes the HTTP log, so
    // each test sees only its own requests.
    void resetProgram()
    {
        QDir(m_prog).removeRecursively();
        QDir().mkpath(m_prog);
        QVERIFY(writeWholeFile(m_prog + u"pelmora"_s, "#!/bin/sh\nold\n"));
        QFile::remove(m_tmp.filePath(u"http.log"_s));
    }
    QStringList programFolder() const
    {
        return QDir(m_prog).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString d = m_tmp.path() + u'/';
        m_key = d + u"k.pem"_s;
        // m_otherKey signs manifests the engine must reject, since the engine is given m_key.
        m_otherKey = d + u"other.pem"_s;
        (void)GenerujKlucz(m_key);
        (void)GenerujKlucz(m_otherKey);
        m_srv = d + u"srv/"_s;
        m_ftp = d + u"ftp/"_s;
        m_prog = d + u"prog/"_s;
        m_finalizer = d + u"finalizer-bin"_s;
        QVERIFY(writeWholeFile(m_finalizer, "#!/bin/sh\nexit 0\n"));
        // Jobs run here restart nothing; the calls are recorded instead.
        UstawShellOpen([this](const QString &, const QString &file, const QString &params, int) {
            // Each start is recorded as "file params". httpWhenFtpIsDown expects two of them, one
            // per executed job.
            m_started << file + u' ' + params;
        });
    }
    void cleanupTestCase() { UstawShellOpen({}); }

    // Cancels any update left pending, so the static state one test prepared does not reach the
    // next.
    void cleanup() { Upd::AnulujAktualizacje_Static(); }

    // FTP unreachable: both FTP attempts fail to connect, HTTP brings every file.
    void httpWhenFtpIsDown()
    {
        resetProgram();
        // Random letters compress, but by far less than 100 times, so the pack is accepted. 70000
        // bytes span several 32 KB steps.
        QByteArray big(70000, '\0'); // several 32 KB steps, not compressible beyond the 100x limit
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char('a' + QRandomGenerator::global()->bounded(26));
        publish({{u"pelmora"_s, u"pelmora"_s, "#!/bin/sh\nnew\n"}, {u"data"_s, u"sub/data.bin"_s, big, true}});
        PeerProcess http;
        QVERIFY2(startHttp(http), qPrintable(http.errors()));
        Upd u;
        // FTP port 1 has no listener, so every file comes over HTTP.
        engine(u, http.port(), 1);
        QStringList events;
        // Records every event except progress ticks as name:index/total:position.
        u.OnGetFile = [&](Upd &, const Upd::TDownloadingFileInfo &i, Pos p) {
            if (p != Pos::fpDownloading)
                events << u"%1:%2/%3:%4"_s.arg(i.Nazwa).arg(i.Nr).arg(i.NrMax).arg(int(p));
        };
        QCOMPARE(u.SprawdzAktualizacje(), Upd::TSprawdzResult::srOK);
        QCOMPARE(u.UpdPliki().size(), std::size_t(2));
        QCOMPARE(u.UpdPliki()[0].PlikID, u"DATA"_s); // reverse manifest order
        QVERIFY(u.Aktualizuj());
        // Two events per file, in pending order, with the served name including ".pack".
        QCOMPARE(events, (QStringList{u"data.bin.pack:1/2:0"_s, u"data.bin.pack:1/2:2"_s, u"pelmora:2/2:0"_s,
                                      u"pelmora:2/2:2"_s}));
        // PlikTmp holds the inflated content, not the pack.
        QCOMPARE(readWholeFile(u.UpdPliki()[0].PlikTmp), big);
        // The executable's download keeps its executable bit.
        QVERIFY(QFileInfo(u.UpdPliki()[1].PlikTmp).isExecutable());
        QVERIFY(u.UpdPliki()[0].PlikTmp.startsWith(m_prog));
        QVERIFY(Upd::UruchomFinalizatorPrzyWyjsciu());

        // The job: backups, moves, version file, rollback job last, self-delete, the emptied
        // download folder, restart.
        TQXUpdateFinalEXE_Data job;
        job.CzytajZPliku(Upd::SciezkaZadania());
        // Two items per file (backup and move) plus the six other steps named above, giving 10.
        // The restart is last and the rollback copy is fourth from the end.
        QCOMPARE(job.Count(), 2 * 2 + 2 + 1 + 1 + 1 + 1);
        auto *restart = dynamic_cast<TQXUpdateFinalEXE_Data::TItem_ShellExecute *>(job.Item(job.Count() - 1));
        QVERIFY(restart);
        QCOMPARE(restart->FileName, m_prog + u"pelmora"_s);
        QCOMPARE(restart->Params, u"-a 'b c'"_s);
        auto *rollback = dynamic_cast<TQXUpdateFinalEXE_Data::TItem_CopyFile *>(job.Item(job.Count() - 4));
        QVERIFY(rollback);
        QCOMPARE(rollback->Dest, m_prog + u"pelmora.puu"_s);
        QVERIFY(!QFileInfo::exists(m_prog + u"pelmora.puu"_s)); // only the job puts it in place
        QStringList skipped;
        // Items that would act outside the program folder are listed in skipped instead of run.
        job.Execute(m_prog, skipped); // nothing of the job leaves the program folder
        QVERIFY2(skipped.size() == 0, qPrintable(skipped.join(u'\n')));
        QVERIFY(!QFileInfo::exists(m_prog + u".pelmora-update"_s));
        QCOMPARE(readWholeFile(m_prog + u"sub/data.bin"_s), big);
        QCOMPARE(readWholeFile(m_prog + u"pelmora.OLD"_s), QByteArray("#!/bin/sh\nold\n"));
        QVERIFY(QFileInfo::exists(m_prog + u"pelmora.puu"_s));
        TPlikVer v;
        v.CzytajZPliku(m_prog + u"pelmora.puv"_s);
        QCOMPARE(v.PodajWersje(u"data"_s), u"2.0"_s);
        // The executable is registered with its own version, so the version file has no entry for
        // it.
        QCOMPARE(v.PodajWersje(u"pelmora"_s), QString()); // registered with its own version

        // Rollback restores the old files.
        Upd back;
        // A fresh engine with the same setup finds the .puu the job installed.
        engine(back, http.port(), 1);
        QVERIFY(back.AktualizacjaBack_Mozna());
        QVERIFY(back.AktualizacjaBack_Wykonaj());
        TQXUpdateFinalEXE_Data undo;
        undo.CzytajZPliku(Upd::SciezkaZadania());
        // The rollback job is marked as not an update.
        QVERIFY(!undo.Aktualizacja);
        skipped.clear();
        undo.Execute(m_prog, skipped);
        QVERIFY(skipped.isEmpty());
        QCOMPARE(readWholeFile(m_prog + u"pelmora"_s), QByteArray("#!/bin/sh\nold\n"));
        // data.bin was new, so rollback deletes it. The .puu is also removed, so a second rollback
        // is not offered.
        QVERIFY(!QFileInfo::exists(m_prog + u"sub/data.bin"_s));
        QVERIFY(!QFileInfo::exists(m_prog + u"pelmora.puu"_s));
        QCOMPARE(m_started, QStringList(2, m_prog + u"pelmora -a 'b c'"_s));
        // The download folder may be removed or left empty.
        QVERIFY(!QFileInfo::exists(m_prog + u".pelmora-update"_s) || QDir(m_prog + u".pelmora-update"_s).isEmpty());
    }

    // Passive FTP brings the first file; the second is missing there, so active FTP is tried
    // from the second file and HTTP finally brings it, without fetching the first again.
    void resumesAtTheFailedFile()
    {
        resetProgram();
        publish({{u"a"_s, u"a.txt"_s, "AAAA"}, {u"b"_s, u"b.txt"_s, "BBBB"}});
        // Pending order is b then a. Passive FTP brings b and fails on a. Active FTP retried from
        // a fails too, and HTTP brings a.
        QVERIFY(QFile::remove(m_ftp + u"Pel/a.txt"_s)); // pending order is b, a
        PeerProcess http;
        PeerProcess ftp;
        QVERIFY2(startHttp(http), qPrintable(http.errors()));
        QVERIFY2(startFtp(ftp), qPrintable(ftp.errors()));
        Upd u;
        engine(u, http.port(), ftp.port());
        int errors = 0;
        // Counts the fpEndError events, one per failed attempt.
        u.OnGetFile = [&](Upd &, const Upd::TDownloadingFileInfo &, Pos p) { errors += p == Pos::fpEndError; };
        QCOMPARE(u.SprawdzAktualizacje(), Upd::TSprawdzResult::srOK);
        QVERIFY2(u.Aktualizuj(), qPrintable(u.OstatniBlad()));
        QCOMPARE(errors, 2);
        // b is never requested over HTTP.
        QCOMPARE(httpLog(), (QStringList{u"/Pel.upd"_s, u"/Pel.upd.sig"_s, u"/Pel/a.txt"_s}));
        QCOMPARE(readWholeFile(u.UpdPliki()[0].PlikTmp), QByteArray("BBBB"));
        QCOMPARE(readWholeFile(u.UpdPliki()[1].PlikTmp), QByteArray("AAAA"));
    }

    // The server refuses passive mode: active FTP brings every file and HTTP is not needed.
    void activeWhenPassiveIsRefused()
    {
        resetProgram();
        publish({{u"a"_s, u"a.txt"_s, "AAAA"}, {u"b"_s, u"b.txt"_s, "BBBB"}});
        PeerProcess http;
        PeerProcess ftp;
        QVERIFY2(startHttp(http), qPrintable(http.errors()));
        // With passive mode refused, the single error is the passive attempt. Active FTP then
        // brings both files.
        QVERIFY2(startFtp(ftp, {u"--no-passive"_s}), qPrintable(ftp.errors()));
        Upd u;
        engine(u, http.port(), ftp.port());
        int errors = 0;
        u.OnGetFile = [&](Upd &, const Upd::TDownloadingFileInfo &, Pos p) { errors += p == Pos::fpEndError; };
        QCOMPARE(u.SprawdzAktualizacje(), Upd::TSprawdzResult::srOK);
        QVERIFY2(u.Aktualizuj(), qPrintable(u.OstatniBlad()));
        QCOMPARE(errors, 1);
        QCOMPARE(httpLog(), (QStringList{u"/Pel.upd"_s, u"/Pel.upd.sig"_s}));
        QStringList got;
        for (const auto &f : u.UpdPliki())
            got << QString::fromLatin1(readWholeFile(f.PlikTmp));
        // Sorted, because the comparison ignores download order.
        got.sort();
        QCOMPARE(got, (QStringList{u"AAAA"_s, u"BBBB"_s}));
    }

    // A foreign signature or a traversal or absolute path makes the check return srBladPol, and
    // another program ID gives srBrak. Wrong hash, empty file, bad pack and abort pass the check
    // and fail only in Aktualizuj.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("check");
        QTest::newRow("bad signature") << u"sig"_s << int(Upd::TSprawdzResult::srBladPol);
        QTest::newRow("other program") << u"program"_s << int(Upd::TSprawdzResult::srBrak);
        QTest::newRow("path traversal") << u"path"_s << int(Upd::TSprawdzResult::srBladPol);
        QTest::newRow("absolute path") << u"abs"_s << int(Upd::TSprawdzResult::srBladPol);
        QTest::newRow("wrong hash") << u"hash"_s << int(Upd::TSprawdzResult::srOK);
        QTest::newRow("empty file") << u"empty"_s << int(Upd::TSprawdzResult::srOK);
        QTest::newRow("bad pack") << u"badpack"_s << int(Upd::TSprawdzResult::srOK);
        QTest::newRow("abort") << u"abort"_s << int(Upd::TSprawdzResult::srOK);
    }
    // Whatever is refused, nothing is prepared and the program folder stays as it was.
    void refusals()
    {
        QFETCH(QString, kind);
        resetProgram();
        // 4000 bytes served with --slow give progress events with Pos > 0 before the end, so the
        // abort row can interrupt mid-download.
        const QByteArray content = kind == u"empty"_s ? QByteArray() : QByteArray(4000, 'q');
        publish({{u"f"_s, u"f.bin"_s, content}}, kind == u"program"_s ? u"Other"_s : u"Pel"_s,
                kind == u"sig"_s ? m_otherKey : QString(), kind);
        // The pack is replaced with junk, and the manifest's hash is set to the junk's digest and
        // re-signed. The hash check then passes and only inflation fails.
        if (kind == u"badpack"_s) {
            // A pack that does not inflate, listed with its true hash.
            publish({{u"f"_s, u"f.bin"_s, content, true}});
            const QByteArray junk = "definitely not zlib";
            QVERIFY(writeWholeFile(m_srv + u"Pel/f.bin.pack"_s, junk));
            TDaneUpdate m;
            m.CzytajZPliku(m_srv + u"Pel.upd"_s);
            m.Pliki().Item(0)->Sha256 = Sha256Hex(junk);
            m.ZapiszDoPliku(m_srv + u"Pel.upd"_s, false);
            QVERIFY(writeWholeFile(m_srv + u"Pel.upd.sig"_s, Podpisz(readWholeFile(m_srv + u"Pel.upd"_s), m_key)));
        }
        PeerProcess http;
        QVERIFY2(startHttp(http, {u"--slow"_s, u"f.bin"_s}), qPrintable(http.errors()));
        Upd u;
        engine(u, http.port(), 1);
        u.OnGetFile = [&](Upd &e, const Upd::TDownloadingFileInfo &i, Pos p) {
            // Przerwij is called from inside the callback once some bytes have arrived.
            if (kind == u"abort"_s && p == Pos::fpDownloading && i.Pos > 0)
                e.Przerwij();
        };
        const QStringList before = programFolder();
        QTEST(int(u.SprawdzAktualizacje()), "check");
        // A refused check leaves no pending files, so there is nothing to download.
        if (u.UpdPliki().empty()) {
            QCOMPARE(programFolder(), before);
            return;
        }
        if (kind == u"badpack"_s)
            QVERIFY_THROWS_EXCEPTION(Error, u.Aktualizuj());
        else
            QVERIFY(!u.Aktualizuj());
        // A failed update schedules no finalizer and leaves the folder untouched.
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
        QCOMPARE(programFolder(), before);
    }
};

PELMORA_TEST(TestUpdateServers)
#include "tst_updateservers.moc"
