// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"
#include "testrunner.h"
#include "update/finalexedata.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using Job = TQXUpdateFinalEXE_Data;

namespace {

// Creates any missing parent folders, then writes the bytes. A failed write fails the test, but
// QVERIFY returns only from this helper, so the caller goes on.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(test::writeWholeFile(path, bytes));
}

// Turns a job into one string so two jobs can be compared with a single QCOMPARE. Each item is
// matched by its dynamic type, and items of any other type are left out. For example, a moving
// copy from a to b followed by a delete of x gives "Copy(a,b,m);Del(x)".
QString describe(const Job &job)
{
    QStringList out;
    for (int i = 0; i < job.Count(); ++i) {
        const Job::TItem *it = job.Item(i);
        if (auto d = dynamic_cast<const Job::TItem_DelFile *>(it))
            out << u"Del(%1)"_s.arg(d->Plik);
        else if (auto c = dynamic_cast<const Job::TItem_CopyFile *>(it))
            out << u"Copy(%1,%2,%3)"_s.arg(c->Src, c->Dest, c->Move ? u"m"_s : u"c"_s);
        else if (auto s = dynamic_cast<const Job::TItem_ShellExecute *>(it))
            out << u"Shell(%1,%2,%3,%4)"_s.arg(s->oper, s->FileName, s->Params).arg(s->ShowCmd);
    }
    return out.join(u';');
}

// One recorded call of the shell hook, with its fields in the order the hook receives them.
struct ShellCall
{
    QString oper, file, params;
    int show;
};

} // namespace

class TestFinalExeData final : public QObject
{
    Q_OBJECT

private slots:
    // Clears the shell hook after every test so that the lambda from shellSeamAndFolderGuard is
    // never called later, since the list it captured by reference is gone by then.
    void cleanup() { UstawShellOpen({}); }

    // Runs once with the flag true and once with it false. back starts with the opposite value, so
    // only reading the file can make the comparison pass. The names carry &, ", <, quotes and
    // non-ASCII letters to exercise escaping.
    void roundTrip()
    {
        QTemporaryDir tmp;
        const QString name = tmp.filePath(u"job.xml"_s);
        for (bool flag : {true, false}) {
            Job job;
            job.Aktualizacja = flag;
            job.Add(std::make_unique<Job::TItem_CopyFile>(u"a & b"_s, u"d\"ir/x"_s, true));
            job.Add(std::make_unique<Job::TItem_DelFile>(u"ó<ł>.txt"_s));
            job.Add(std::make_unique<Job::TItem_ShellExecute>(u"open"_s, u"prog"_s, u"-a 'b c'"_s, -5));
            job.Add(std::make_unique<Job::TItem_CopyFile>(u"s"_s, u"t"_s, false));
            job.ZapiszDoPliku(name);

            Job back;
            back.Aktualizacja = !flag;
            back.CzytajZPliku(name);
            QCOMPARE(back.Aktualizacja, flag);
            QCOMPARE(describe(back), describe(job));
        }
        // The file is checked as UTF-16 text. The last pass wrote a false flag and ends with a
        // plain copy, so both the element and the move attribute must be written as F.
        const QString text = QStringDecoder(QStringDecoder::Utf16)(test::readWholeFile(name));
        QVERIFY2(text.contains(u"<Aktualizacja>F</Aktualizacja>"_s), qPrintable(text));
        QVERIFY(text.contains(u"move=\"F\""_s));
    }

    // The rows show that element and attribute names match in any letter case. An unknown item
    // keeps only the items before it. Missing attributes read as empty text, a false move and a
    // ShowCmd of 0, as with "7x". Flag text such as "1" reads as false, and bytes that are not XML
    // give an empty job.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QString>("items");
        QTest::newRow("lower-case names, TRUE flag")
            << QByteArray(R"(<aktualizacja>true</aktualizacja><EXE><copyfile SRC="a" Dest="b" move="t"/></EXE>)")
            << true << u"Copy(a,b,m)"_s;
        QTest::newRow("unknown item stops reading")
            << QByteArray(
                   R"(<Aktualizacja>T</Aktualizacja><exe><DelFile Plik="1"/><RunMe Plik="x"/><DelFile Plik="2"/></exe>)")
            << true << u"Del(1)"_s;
        QTest::newRow("missing attributes and flag")
            << QByteArray(R"(<exe><DelFile/><CopyFile/><ShellExecute ShowCmd="7x"/></exe>)") << false
            << u"Del();Copy(,,c);Shell(,,,0)"_s;
        QTest::newRow("flag other text is false")
            << QByteArray(R"(<Aktualizacja>1</Aktualizacja><exe/>)") << false << QString();
        QTest::newRow("not xml") << QByteArray("\x01\x02garbage") << false << QString();
    }
    // The job already holds Del(old), so every row also proves that reading drops earlier items
    // instead of appending to them.
    void reading()
    {
        QFETCH(QByteArray, xml);
        QTemporaryDir tmp;
        const QString name = tmp.filePath(u"job.xml"_s);
        put(name, xml);
        Job job;
        job.Add(std::make_unique<Job::TItem_DelFile>(u"old"_s));
        job.CzytajZPliku(name);
        QTEST(job.Aktualizacja, "flag");
        QTEST(describe(job), "items");
    }

    // A missing file clears the items and resets the flag. With an empty name, nothing may be
    // created: the temporary folder is made current, so a file written under a relative name would
    // land in it.
    void missingAndEmptyNames()
    {
        QTemporaryDir tmp;
        Job job;
        job.Add(std::make_unique<Job::TItem_DelFile>(u"x"_s));
        job.CzytajZPliku(tmp.filePath(u"missing.xml"_s));
        QCOMPARE(job.Count(), 0);
        QCOMPARE(job.Aktualizacja, false);

        job.Add(std::make_unique<Job::TItem_DelFile>(u"x"_s));
        QDir::setCurrent(tmp.path());
        job.ZapiszDoPliku(QString());
        QVERIFY(QDir(tmp.path()).isEmpty());
    }

    // The folder is tried with and without a trailing slash, and both must join with exactly one
    // slash. The folder is put in front of Plik, Src, Dest and FileName, but not Params.
    void addFolder()
    {
        for (const QString &kat : {u"/opt/p"_s, u"/opt/p/"_s}) {
            Job job;
            job.Add(std::make_unique<Job::TItem_DelFile>(u"a.txt"_s));
            job.Add(std::make_unique<Job::TItem_CopyFile>(u"A.OLD"_s, u"sub/A"_s, true));
            job.Add(std::make_unique<Job::TItem_ShellExecute>(u"open"_s, u"Prog"_s, u"-x"_s, 1));
            job.DodajKatalogDoSciezek(kat);
            QCOMPARE(describe(job),
                     u"Del(/opt/p/a.txt);Copy(/opt/p/A.OLD,/opt/p/sub/A,m);Shell(open,/opt/p/Prog,-x,1)"_s);
        }
    }

    // The target is set to owner read and execute only, to show that a read-only file is still
    // replaced and that its permission bits survive the copy.
    void copyAndMove()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path() + u'/';
        put(d + u"new"_s, "NEW");
        put(d + u"target"_s, "OLD");
        QVERIFY(QFile::setPermissions(d + u"target"_s, QFile::ReadOwner | QFile::ExeOwner));
        put(d + u"script"_s, "#!/bin/sh\n");
        put(d + u"moved"_s, "M");

        Job job;
        // Replaces a read-only target and keeps its bits.
        job.Add(std::make_unique<Job::TItem_CopyFile>(d + u"new"_s, d + u"target"_s, false));
        // Creates the missing folders of the target; a script becomes executable.
        job.Add(std::make_unique<Job::TItem_CopyFile>(d + u"script"_s, d + u"a/b/script"_s, false));
        job.Add(std::make_unique<Job::TItem_CopyFile>(d + u"moved"_s, d + u"a/plain"_s, true));
        // A move from a missing source leaves the target deleted.
        put(d + u"victim"_s, "V");
        job.Add(std::make_unique<Job::TItem_CopyFile>(d + u"nosuch"_s, d + u"victim"_s, true));
        // Failures do not stop the job.
        job.Add(std::make_unique<Job::TItem_DelFile>(d + u"new"_s));
        // Runs without a folder, so no path is checked against one.
        job.Execute();

        // The mask keeps only the owner bits, so the umask cannot change the result.
        QCOMPARE(test::readWholeFile(d + u"target"_s), QByteArray("NEW"));
        QCOMPARE(QFile::permissions(d + u"target"_s) & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner),
                 QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(test::readWholeFile(d + u"a/b/script"_s), QByteArray("#!/bin/sh\n"));
        QVERIFY(QFileInfo(d + u"a/b/script"_s).isExecutable());
        QCOMPARE(test::readWholeFile(d + u"a/plain"_s), QByteArray("M"));
        QVERIFY(!QFileInfo(d + u"a/plain"_s).isExecutable());
        QVERIFY(!QFileInfo::exists(d + u"moved"_s));
        QVERIFY(!QFileInfo::exists(d + u"victim"_s));
        QVERIFY(!QFileInfo::exists(d + u"new"_s));
    }

    // The hook records shell calls instead of starting anything. The first three items get the
    // folder prefix from DodajKatalogDoSciezek. The copy is added afterwards with an absolute
    // target outside the folder.
    void shellSeamAndFolderGuard()
    {
        QList<ShellCall> calls;
        UstawShellOpen([&](const QString &o, const QString &f, const QString &p, int s) {
            calls.append({o, f, p, s});
        });
        QTemporaryDir tmp;
        const QString d = tmp.path() + u"/prog/"_s;
        put(d + u"keep"_s, "K");
        put(tmp.path() + u"/outside"_s, "O");

        Job job;
        job.Add(std::make_unique<Job::TItem_DelFile>(u"../outside"_s));
        job.Add(std::make_unique<Job::TItem_DelFile>(u"keep"_s));
        job.Add(std::make_unique<Job::TItem_ShellExecute>(u"open"_s, u"Prog"_s, u"-a b"_s, 5));
        job.DodajKatalogDoSciezek(d);
        job.Add(std::make_unique<Job::TItem_CopyFile>(d + u"keep"_s, u"/etc/passwd-x"_s, false));
        QStringList skipped;
        job.Execute(d, skipped);

        // The two items skipped are "../outside", which resolves out of prog, and the copy to
        // /etc. keep is deleted and the shell call still runs.
        QCOMPARE(skipped.size(), 2);
        QVERIFY(QFileInfo::exists(tmp.path() + u"/outside"_s));
        QVERIFY(!QFileInfo::exists(d + u"keep"_s));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].oper, u"open"_s);
        QCOMPARE(calls[0].file, d + u"Prog"_s);
        QCOMPARE(calls[0].params, u"-a b"_s);
        QCOMPARE(calls[0].show, 5);
    }

    // The folder is /opt/p. A sibling such as /opt/pp shares the folder's text as a prefix but
    // must be rejected, so the check needs to compare whole path parts. The folder itself does not
    // count as inside it.
    void insideFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        QTest::newRow("plain") << u"/opt/p/a"_s << true;
        QTest::newRow("relative") << u"sub/a"_s << true;
        QTest::newRow("traversal") << u"/opt/p/../q/a"_s << false;
        QTest::newRow("relative traversal") << u"../../etc/x"_s << false;
        QTest::newRow("sibling prefix") << u"/opt/pp/a"_s << false;
        QTest::newRow("the folder itself") << u"/opt/p/"_s << false;
        QTest::newRow("absolute elsewhere") << u"/etc/x"_s << false;
    }
    void insideFolder()
    {
        QFETCH(QString, path);
        QTEST(SciezkaWFolderze(u"/opt/p"_s, path), "inside");
    }

    // out links outside tmp/prog and in links to real inside it. A path through a link is judged
    // by where the link leads, even when the rest of the path does not exist yet.
    void linkedFolderLeadingOut()
    {
        QTemporaryDir tmp;
        const QString d = tmp.path() + u"/prog/"_s;
        QDir().mkpath(d + u"real"_s);
        QDir().mkpath(tmp.path() + u"/outside"_s);
        QVERIFY(QFile::link(tmp.path() + u"/outside"_s, d + u"out"_s));
        QVERIFY(QFile::link(d + u"real"_s, d + u"in"_s));
        QVERIFY(SciezkaWFolderze(d, u"real/new/x"_s));
        QVERIFY(SciezkaWFolderze(d, u"in/x"_s));
        QVERIFY(SciezkaWFolderze(d, u"out"_s)); // the link itself is replaced, not followed
        QVERIFY(!SciezkaWFolderze(d, u"out/x"_s));
        QVERIFY(!SciezkaWFolderze(d, u"out/new/x"_s));
    }

    void registry()
    {
        const auto &list = Job::ItemInfoList();
        QCOMPARE(list.Items().size(), std::size_t(3));
        QCOMPARE(list.Items()[0].ID, u"DELFILE"_s);
        QVERIFY(list.Znajdz(u"shellexecute"_s) == list.Items()[2].kl);
        QVERIFY(list.Znajdz(u"DELFİLE"_s) == nullptr); // only ASCII folding
        QVERIFY(list.Znajdz(QString()) == nullptr);
    }
};

// Registers the class at static initialisation, so the shared runner lists it and
// --class=TestFinalExeData can pick it out.
PELMORA_TEST(TestFinalExeData)
#include "tst_finalexedata.moc"
