// SPDX-License-Identifier: MIT
#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "finalizer/oknofinalizera.h"
#include "finalizer/updatethread.h"
#include "testrunner.h"
#include "update/finalexedata.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

using Job = TQXUpdateFinalEXE_Data;

// Creates the parent folders and replaces any old content; with executable set it adds the owner's
// execute bit. A failing QVERIFY here returns only from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser));
}

// A missing or unreadable file gives an empty array, so a comparison with a removed file fails
// instead of erroring.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program of the given version that records how it was started.
QByteArray testProgram(const QByteArray &version, const QString &record)
{
    // The sh script writes its version and then each argument on its own line into the record
    // file. The record path is single-quoted, so it may contain spaces. For example, "v2" started
    // with three arguments leaves four lines.
    return "#!/bin/sh\n{ echo " + version + "; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
           QFile::encodeName(record) + "'\n";
}

// Writes the embedded finalizer out as the main program does: a free TempN.exe, runnable.
QString writeFinalizer(const QString &folder)
{
    // The finalizer binary is embedded as a Qt resource under this alias.
    QFile res(u":/QXUPDATEFINALEXE"_s);
    if (!res.open(QIODevice::ReadOnly))
        return {};
    // The name is always Temp0.exe, so a second call in the same folder overwrites the first copy.
    const QString path = QDir(folder).filePath(u"Temp0.exe"_s);
    writeFile(path, res.readAll(), true);
    return path;
}

// Runs the finalizer the way a headless server would: no display, no platform chosen.
int runFinalizer(const QString &exe, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables the finalizer has no display to open, and it must still run its job.
    env.remove(u"QT_QPA_PLATFORM"_s);
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    p.setProcessEnvironment(env);
    p.start(exe, args);
    // A timeout after 30 s returns -1 and a crash returns -2, so neither can be mistaken for the
    // finalizer's own exit code.
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

class TestFinalizerRun final : public QObject
{
    Q_OBJECT

private slots:
    void embeddedExecutableIsTheBuiltFinalizer()
    {
        QFile res(u":/QXUPDATEFINALEXE"_s);
        QVERIFY(res.open(QIODevice::ReadOnly));
        const QByteArray bytes = res.readAll();
        // The literal is split in two because "\x7fELF" would read E and F as further hex digits
        // of the escape. The resource must also match, byte for byte, the built file that
        // PELMORA_FINALIZER_EXE names, so an embedded copy from an older build is caught.
        QVERIFY(bytes.startsWith("\x7f"
                                 "ELF"));
        QCOMPARE(bytes, readFile(QStringLiteral(PELMORA_FINALIZER_EXE)));
    }

    // With no job path the finalizer must exit 0 and leave only its own file: no removal script
    // appears in the folder.
    void withoutArgumentsEndsAndWritesNoScript()
    {
        QTemporaryDir tmp;
        const QString exe = writeFinalizer(tmp.path());
        QVERIFY(!exe.isEmpty());
        QCOMPARE(runFinalizer(exe, {}), 0);
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{u"Temp0.exe"_s});
    }

    // An update applied and then rolled back, in a program folder with a space in its name.
    void updateThenRollback()
    {
        QTemporaryDir root;
        // The folder paths end in '/' so that plain string concatenation below forms file paths.
        const QString prog = root.filePath(u"program folder"_s) + u'/';
        const QString temp = root.filePath(u"temp"_s) + u'/';
        const QString record = root.filePath(u"started.txt"_s);
        // The file lies outside both the program folder and the temporary folder; the delete item
        // aimed at it must leave it alone.
        const QString victim = root.filePath(u"outside/keep.txt"_s);
        writeFile(prog + u"app.sh"_s, testProgram("v1", record), true);
        writeFile(prog + u"app.puv"_s, "versions 1");
        // The download is written without the execute bit; the checks after the run show that
        // app.sh still ends up executable.
        writeFile(temp + u"Temp1.tmp"_s, testProgram("v2", record));
        writeFile(temp + u"Temp2.tmp"_s, "versions 2");
        writeFile(victim, "keep");

        // The job the engine prepares for one file and the version file.
        const QString jobPath = temp + u"Temp0.xml"_s;
        // Order matters: each original is copied to .OLD before the download replaces it, and the
        // program starts only after every file is in place.
        Job job;
        job.Aktualizacja = true;
        job.Add(std::make_unique<Job::TItem_CopyFile>(prog + u"app.sh"_s, prog + u"app.sh.OLD"_s, true));
        job.Add(std::make_unique<Job::TItem_CopyFile>(temp + u"Temp1.tmp"_s, prog + u"app.sh"_s, true));
        job.Add(std::make_unique<Job::TItem_CopyFile>(prog + u"app.puv"_s, prog + u"app.puv.OLD"_s, true));
        job.Add(std::make_unique<Job::TItem_CopyFile>(temp + u"Temp2.tmp"_s, prog + u"app.puv"_s, true));
        // The path starts with the program folder but climbs out of it through "..", so it is
        // skipped.
        job.Add(std::make_unique<Job::TItem_DelFile>(prog + u"../outside/keep.txt"_s)); // outside: skipped
        // The job deletes its own file, which is why the temporary folder can end up empty.
        job.Add(std::make_unique<Job::TItem_DelFile>(jobPath));
        // The argument text mixes a double-quoted, a single-quoted and a bare word; the record
        // shows it split into exactly three arguments.
        job.Add(std::make_unique<Job::TItem_ShellExecute>(u"open"_s, prog + u"app.sh"_s,
                                                          u"\"-po aktualizacji\" 'a b' c"_s, 1));
        job.ZapiszDoPliku(jobPath);

        const QString exe = writeFinalizer(temp);
        // Exit code 0 only means the finalizer ended. The program it starts runs on its own, so
        // its record is polled below.
        QCOMPARE(runFinalizer(exe, {jobPath}), 0);

        QTRY_COMPARE(readFile(record), QByteArray("v2\n-po aktualizacji\na b\nc\n"));
        QCOMPARE(readFile(prog + u"app.sh.OLD"_s), testProgram("v1", record));
        QCOMPARE(readFile(prog + u"app.puv"_s), QByteArray("versions 2"));
        QCOMPARE(readFile(prog + u"app.puv.OLD"_s), QByteArray("versions 1"));
        QVERIFY(QFileInfo(prog + u"app.sh"_s).isExecutable());
        QCOMPARE(readFile(victim), QByteArray("keep"));
        // Nothing of the update stays in the temporary folder: job, downloads, finalizer, script.
        QTRY_COMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // The rollback job kept beside the program, with paths relative to its folder.
        QFile::remove(record);
        const QString rollbackPath = prog + u"app.puu"_s;
        Job back;
        // The update job above sets this to true; the rollback job sets it to false.
        back.Aktualizacja = false;
        // Each current file is deleted before its .OLD copy is brought back to that name.
        back.Add(std::make_unique<Job::TItem_DelFile>(u"app.sh"_s));
        back.Add(std::make_unique<Job::TItem_CopyFile>(u"app.sh.OLD"_s, u"app.sh"_s, true));
        back.Add(std::make_unique<Job::TItem_DelFile>(u"app.puv"_s));
        back.Add(std::make_unique<Job::TItem_CopyFile>(u"app.puv.OLD"_s, u"app.puv"_s, true));
        back.Add(std::make_unique<Job::TItem_DelFile>(u"app.puu"_s));
        back.Add(std::make_unique<Job::TItem_ShellExecute>(u"open"_s, u"app.sh"_s, u"--wrocono"_s, 1));
        back.DodajKatalogDoSciezek(prog);
        back.ZapiszDoPliku(rollbackPath);

        // A fresh copy is written because the first run's finalizer has already removed itself.
        const QString exe2 = writeFinalizer(temp);
        QCOMPARE(runFinalizer(exe2, {rollbackPath}), 0);
        // Version v1 in the record shows that app.sh.OLD was copied back. The .OLD file is then
        // expected to be gone, although no item deletes it.
        QTRY_COMPARE(readFile(record), QByteArray("v1\n--wrocono\n"));
        QCOMPARE(readFile(prog + u"app.puv"_s), QByteArray("versions 1"));
        QVERIFY(!QFile::exists(prog + u"app.sh.OLD"_s));
        QVERIFY(!QFile::exists(rollbackPath));
        QTRY_COMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The worker in this process: what the window says, and items outside the folders.
    void workerTextsAndSkippedItems_data()
    {
        // With withJob false no job file is written, and the worker gets a path that does not
        // exist.
        QTest::addColumn<bool>("withJob");
        QTest::newRow("job with an item outside") << true;
        QTest::newRow("missing job file") << false;
    }
    void workerTextsAndSkippedItems()
    {
        QFETCH(bool, withJob);
        QTemporaryDir root;
        const QString prog = root.filePath(u"prog"_s) + u'/';
        const QString temp = root.filePath(u"temp"_s) + u'/';
        // A placeholder for the finalizer's own file; the test checks that the worker has it
        // removed.
        const QString self = temp + u"Temp0.exe"_s;
        writeFile(self, "finalizer");
        writeFile(prog + u"app.sh"_s, testProgram("v1", root.filePath(u"started.txt"_s)), true);
        writeFile(root.filePath(u"other/x.txt"_s), "keep");
        const QString jobPath = temp + u"Temp0.xml"_s;
        if (withJob) {
            Job job;
            job.Add(std::make_unique<Job::TItem_DelFile>(root.filePath(u"other/x.txt"_s)));
            job.Add(std::make_unique<Job::TItem_DelFile>(jobPath));
            job.Add(std::make_unique<Job::TItem_ShellExecute>(u"open"_s, prog + u"app.sh"_s, QString(), 0));
            job.ZapiszDoPliku(jobPath);
        }

        TOknoFinalizera okno(0);
        std::atomic<bool> done = false;
        QStringList texts;
        const QString expected = withJob ? u"Aktualizacja programu..."_s : u"Cofanie ostatniej aktualizacji..."_s;
        {
            // The worker runs while the block lasts, and the callback marks it finished. Leaving
            // the block destroys the worker before the final text is checked.
            TUpdateThread worker(okno, {jobPath, self, std::chrono::milliseconds(1500), std::chrono::milliseconds(0)},
                                 [&done] { done = true; });
            // A job file gives the update text. A missing file gives the rollback text, and it
            // must appear within one second.
            QTRY_COMPARE_WITH_TIMEOUT(okno.Tekst(), expected, 1000);
            QTRY_VERIFY(done);
            texts.append(okno.Tekst());
        }
        // The final text always starts with this line. Skipped items are listed after it, so
        // without a job it is the whole text.
        QVERIFY2(texts.last().startsWith(u"Proszę czekać..."_s), qPrintable(texts.last()));
        if (withJob) {
            QVERIFY(texts.last().contains(u"Pominięto"_s));
            // The skipped item is reported by its full path, and the file itself stays as it was.
            QVERIFY(texts.last().contains(root.filePath(u"other/x.txt"_s)));
            QCOMPARE(readFile(root.filePath(u"other/x.txt"_s)), QByteArray("keep"));
            QVERIFY(!QFile::exists(jobPath));
        } else {
            QCOMPARE(texts.last(), u"Proszę czekać..."_s);
        }
        // The placeholder finalizer and the removal script disappear asynchronously, hence the
        // polling.
        QTRY_VERIFY(!QFile::exists(self));
        QTRY_COMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

PELMORA_TEST(TestFinalizerRun)
#include "tst_finalizerrun.moc"
