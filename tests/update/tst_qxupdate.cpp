// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <zlib.h>

#include "testfiles.h"
#include "testrunner.h"
#include "update/manifest.h"
#include "update/qxupdate.h"
#include "update/updsign.h"
#include "util/errors.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using Upd = TQXUpdate;

namespace {

// Builds a zlib stream with the library's one-shot compress. The buffer is sized by compressBound,
// and compress writes the real length back into len, which the truncate then keeps.
QByteArray pack(const QByteArray &data)
{
    uLongf len = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(len), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &len, reinterpret_cast<const Bytef *>(data.constData()),
             uLong(data.size()));
    out.truncate(qsizetype(len));
    return out;
}

// Adds a manifest record whose download address and relative target path are the same string.
// Every record claims a 10-byte download, so PodajWielkoscDoPobrania can be checked as 10 times
// the number of pending files. Returns the pointer the list hands back after taking ownership of
// the record.
TPlikUpdate *entry(TDaneUpdate &m, const QString &id, const QString &ver, const QString &path)
{
    auto e = std::make_unique<TPlikUpdate>();
    e->PlikID = id;
    e->Wersja = ver;
    e->Adres = path;
    e->PlikPath = path;
    e->DwnlSize = 10;
    return m.Pliki().Add(std::move(e));
}

// Renders the pending list in UpdPliki order as space-separated "ID:old>new" items, so one string
// comparison checks content and order together. A file with no installed version shows as
// "ID:>new".
QString pending(const Upd &u)
{
    QStringList out;
    for (const auto &p : u.UpdPliki())
        out << u"%1:%2>%3"_s.arg(p.PlikID, p.StaraWersja, p.NowaWersja);
    return out.join(u' ');
}

} // namespace

class TestQXUpdate final : public QObject
{
    Q_OBJECT

private slots:
    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("normA");
        QTest::addColumn<bool>("newer");
        QTest::newRow("2 vs 1.5") << u"2"_s << u"1.5"_s << u"0.0.0.2"_s << false;
        QTest::newRow("1.10 vs 1.9") << u"1.10"_s << u"1.9"_s << u"0.0.1.10"_s << true;
        QTest::newRow("equal") << u"1.0.0.4"_s << u"1.0.0.4"_s << u"1.0.0.4"_s << false;
        // A non-numeric part reads as 0, so "1.a" equals "1.0" and is not newer.
        QTest::newRow("letter reads 0") << u"1.a"_s << u"1.0"_s << u"0.0.1.0"_s << false;
        // An installed version of "-1" loses to any real version.
        QTest::newRow("installed -1") << u"0.0.0.1"_s << u"-1"_s << u"0.0.0.1"_s << true;
        QTest::newRow("empty vs empty") << QString() << QString() << u"0.0.0.0"_s << false;
        QTest::newRow("anything vs empty") << u"0.0.0.1"_s << QString() << u"0.0.0.1"_s << true;
        QTest::newRow("older") << u"1.2.3.4"_s << u"1.2.4.0"_s << u"1.2.3.4"_s << false;
        QTest::newRow("empty parts") << u"1..2"_s << u"1.0.1"_s << u"0.1.0.2"_s << true;
        QTest::newRow("five numbers keep last four") << u"9.1.2.3.4"_s << u"1.2.3.4"_s << u"1.2.3.4"_s << false;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(Upd::NormalizujWersje(a), "normA");
        QTEST(Upd::JestNowsza(a, b), "newer");
    }

    // The version and rollback file names come from the program path with its extension swapped
    // for .puv or .puu, or with the suffix appended when there is no extension. Once PlikiVerExt
    // is cleared, both names are empty and rollback is refused.
    void defaultsAndPaths()
    {
        Upd u;
        QCOMPARE(u.TimeOut, 5000);
        QCOMPARE(u.KopiaStr, u".OLD"_s);
        QVERIFY(u.URI().endsWith(u"/update/"_s));
        // SetURI adds the missing trailing slash.
        u.SetURI(u"http://h/x"_s);
        QCOMPARE(u.URI(), u"http://h/x/"_s);
        u.UstawSciezkeProgramu(u"/opt/p/pelmora.bin"_s);
        QCOMPARE(u.NazwaPlikuWersji(), u"/opt/p/pelmora.puv"_s);
        QCOMPARE(u.NazwaPlikuCofniecia(), u"/opt/p/pelmora.puu"_s);
        u.UstawSciezkeProgramu(u"/opt/p/pelmora"_s);
        QCOMPARE(u.NazwaPlikuWersji(), u"/opt/p/pelmora.puv"_s);
        u.PlikiVerExt.clear();
        QCOMPARE(u.NazwaPlikuWersji(), QString());
        QCOMPARE(u.NazwaPlikuCofniecia(), QString());
        QVERIFY(!u.AktualizacjaBack_Mozna());
        QVERIFY(!u.AktualizacjaBack_Wykonaj());
        // Nothing registered: no traffic at all, even to an address that cannot answer.
        u.ProgramID = u"P"_s;
        u.SetURI(u"http://127.0.0.1:1/"_s);
        // The test expects srBrak even with an unreachable address, because no files are
        // registered.
        QCOMPARE(u.SprawdzAktualizacje(), Upd::TSprawdzResult::srBrak);
    }

    // braki toggles PobierzBraki. With it set, the expected strings also list a record with no
    // local file (NEW) and a record whose version matches but whose file was deleted (SAME).
    void pendingList_data()
    {
        QTest::addColumn<bool>("braki");
        QTest::addColumn<bool>("deleteLocal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with missing files") << true << false << u"NEW:>1 C:1>2 exe:1.0>2.0"_s;
        QTest::newRow("without missing files") << false << false << u"C:1>2 exe:1.0>2.0"_s;
        QTest::newRow("deleted locally, same version") << true << true << u"NEW:>1 SAME:3>3 C:1>2 exe:1.0>2.0"_s;
        QTest::newRow("deleted locally, no missing files") << false << true << u"C:1>2 exe:1.0>2.0"_s;
    }
    void pendingList()
    {
        QFETCH(bool, braki);
        QFETCH(bool, deleteLocal);
        QTemporaryDir tmp;
        const QString d = tmp.path() + u'/';
        QVERIFY(test::writeWholeFile(d + u"same.dat"_s, "x"));
        QVERIFY(test::writeWholeFile(d + u"c.dat"_s, "x"));
        QVERIFY(test::writeWholeFile(d + u"old.dat"_s, "x"));
        if (deleteLocal)
            QFile::remove(d + u"same.dat"_s);
        Upd u;
        // The program path places the version file at d + "prog.puv" and resolves relative
        // manifest paths against d.
        u.UstawSciezkeProgramu(d + u"prog"_s);
        u.PobierzBraki = braki;
        // The registered record, with version 1.0, wins over the version file's EXE=9. The
        // manifest's "Exe" matches it despite the different case, and the pending item keeps the
        // registered ID "exe".
        u.Pliki().Add({u"exe"_s, u"1.0"_s, d + u"prog"_s});
        // Version-file entries: registered records win over them.
        QVERIFY(test::writeWholeFile(d + u"prog.puv"_s,
                                     R"(<QXU><Plik ID="EXE" Wersja="9"/><Plik ID="c" Wersja="1"/>)"
                                     R"(<Plik ID="SAME" Wersja="3"/><Plik ID="old" Wersja="5"/></QXU>)"));
        TDaneUpdate m;
        entry(m, u"Exe"_s, u"2.0"_s, u"prog"_s);
        entry(m, u"c"_s, u"2"_s, u"c.dat"_s);
        entry(m, u"same"_s, u"3"_s, u"same.dat"_s);
        // The version file's 5 for "old" beats the manifest's 4. For "c", the manifest's 2 beats
        // the version file's 1, so "C:1>2" is listed.
        entry(m, u"old"_s, u"4"_s, u"old.dat"_s); // older than the version file: not wanted
        entry(m, u"new"_s, u"1"_s, u"sub/new.dat"_s);
        // The engine reloads the version list at every check; do the same here.
        u.UkryjBiezaceWersje();
        u.UkryjUpdData.clear();
        u.ZbudujListePlikow(m);
        // The expected order is the reverse of the manifest order.
        QTEST(pending(u), "expected");
        // The last pending item is the first manifest record. Its Sciezka is "prog" resolved
        // against the program folder.
        QCOMPARE(u.UpdPliki().back().Sciezka, d + u"prog"_s);
        QCOMPARE(u.PodajWielkoscDoPobrania(), qint32(10 * u.UpdPliki().size()));
    }

    // UkryjBiezaceWersje serializes a version list into UkryjUpdData. It holds registered versions
    // (EXE 1.0) and, for a registered file with an empty version, the version from the version
    // file (dll 3). SprawdzUkrycie returns true only when every manifest record has the same
    // version in that list and the list is not empty.
    void hiddenUpdate()
    {
        QTemporaryDir tmp;
        Upd u;
        u.UstawSciezkeProgramu(tmp.filePath(u"prog"_s));
        u.Pliki().Add({u"EXE"_s, u"1.0"_s, tmp.filePath(u"prog"_s)});
        u.Pliki().Add({u"DLL"_s, QString(), tmp.filePath(u"lib"_s)});
        QVERIFY(test::writeWholeFile(tmp.filePath(u"prog.puv"_s), R"(<QXU><Plik ID="dll" Wersja="3"/></QXU>)"));
        u.UkryjBiezaceWersje();
        TPlikVer hidden;
        hidden.CzytajZString(u.UkryjUpdData);
        QCOMPARE(hidden.PodajWersje(u"EXE"_s), u"1.0"_s);
        QCOMPARE(hidden.PodajWersje(u"dll"_s), u"3"_s);

        TDaneUpdate m;
        entry(m, u"EXE"_s, u"1.0"_s, u"prog"_s);
        entry(m, u"DLL"_s, u"3"_s, u"lib"_s);
        // Surrounding whitespace and a trailing newline are tolerated, and the newline is stripped
        // from UkryjUpdData.
        u.UkryjUpdData = u"  "_s + u.UkryjUpdData + u"\n"_s;
        QVERIFY(u.SprawdzUkrycie(m));
        QVERIFY(!u.UkryjUpdData.endsWith(u'\n'));
        entry(m, u"X"_s, u"1"_s, u"x"_s); // no version anywhere
        // A record with no hidden version makes the check fail.
        QVERIFY(!u.SprawdzUkrycie(m));
        m.Pliki().Clear();
        entry(m, u"DLL"_s, u"4"_s, u"lib"_s);
        // A changed version (4 against the hidden 3) makes the check fail.
        QVERIFY(!u.SprawdzUkrycie(m));
        u.UkryjUpdData.clear();
        QVERIFY(!u.SprawdzUkrycie(m));
    }

    void inflate()
    {
        // 300 KB of random bytes from the fixed seed 7 barely compress, so inflating them takes
        // several output steps.
        QByteArray big(300 * 1024, '\0');
        QRandomGenerator rng(7);
        // fillRange writes big.size() / 4 = 76800 32-bit words, covering the whole buffer.
        rng.fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
        QCOMPARE(Upd::Rozpakuj(pack("hello")), QByteArray("hello"));
        QCOMPARE(Upd::Rozpakuj(pack(big)), big); // several 32 KB steps
        // Rejected inputs: non-zlib bytes, a truncated stream, bytes after the end of the stream,
        // and empty input.
        QVERIFY_THROWS_EXCEPTION(Error, (void)Upd::Rozpakuj(QByteArray("not zlib at all")));
        QVERIFY_THROWS_EXCEPTION(Error, (void)Upd::Rozpakuj(pack(big).left(100)));
        QVERIFY_THROWS_EXCEPTION(Error, (void)Upd::Rozpakuj(pack("x") + "trailing"));
        QVERIFY_THROWS_EXCEPTION(Error, (void)Upd::Rozpakuj(QByteArray()));
        // Over 100 times the packed size.
        QVERIFY_THROWS_EXCEPTION(Error, (void)Upd::Rozpakuj(pack(QByteArray(4 * 1024 * 1024, '\0'))));
    }

    // GenerujKlucz writes the private key file without group or other read rights, returns the
    // 32-byte public key, and refuses an existing path. Signatures are 64 bytes. Verification
    // fails for a changed message, a shortened signature or a different key.
    void signatures()
    {
        QTemporaryDir tmp;
        const QString pem = tmp.filePath(u"k.pem"_s);
        const QByteArray pub = GenerujKlucz(pem);
        QCOMPARE(pub.size(), 32);
        QCOMPARE(QFileInfo(pem).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        QVERIFY_THROWS_EXCEPTION(Error, (void)GenerujKlucz(pem)); // never replaces a key
        QCOMPARE(KluczPublicznyZPrywatnego(pem), pub);
        const QByteArray sig = Podpisz("manifest", pem);
        QCOMPARE(sig.size(), 64);
        QVERIFY(PodpisPoprawny("manifest", sig, pub));
        QVERIFY(!PodpisPoprawny("manifesT", sig, pub));
        QVERIFY(!PodpisPoprawny("manifest", sig.left(63), pub));
        QVERIFY(!PodpisPoprawny("manifest", sig, WbudowanyKluczPubliczny()));
        QCOMPARE(WbudowanyKluczPubliczny().size(), 32);
        QCOMPARE(KluczZBase64(QString::fromLatin1(pub.toBase64())), pub);
        // "abc" does not decode to a 32-byte key, so the result is empty.
        QVERIFY(KluczZBase64(u"abc"_s).isEmpty());
        // The digest comes back as lowercase hex.
        QCOMPARE(Sha256Hex("abc"), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    }
};

PELMORA_TEST(TestQXUpdate)
#include "tst_qxupdate.moc"
