// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "finalizer/skrypt.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Creates an empty file; an existing file of the same name is emptied.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestSkrypt final : public QObject
{
    Q_OBJECT

private slots:
    // NazwaSkryptu drops the last extension of the finalizer's name, then appends the lowest free
    // number and ".sh". For example, Temp0.exe with Temp00.sh taken gives Temp01.sh.
    void scriptNameNumbering_data()
    {
        QTest::addColumn<QString>("finalizer");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << u"Temp0.exe"_s << QStringList() << u"Temp00.sh"_s;
        QTest::newRow("first taken") << u"Temp0.exe"_s << QStringList{u"Temp00.sh"_s} << u"Temp01.sh"_s;
        QTest::newRow("gap is reused") << u"Temp0.exe"_s << QStringList{u"Temp01.sh"_s} << u"Temp00.sh"_s;
        // With numbers 0 to 9 taken, the next one is 10, so the name becomes Temp010.sh.
        QTest::newRow("ten taken") << u"Temp0.exe"_s
                                   << QStringList{u"Temp00.sh"_s, u"Temp01.sh"_s, u"Temp02.sh"_s, u"Temp03.sh"_s,
                                                  u"Temp04.sh"_s, u"Temp05.sh"_s, u"Temp06.sh"_s, u"Temp07.sh"_s,
                                                  u"Temp08.sh"_s, u"Temp09.sh"_s}
                                   << u"Temp010.sh"_s;
        // Only a name ending in .sh counts as taken; a .cmd file or a name with no extension does
        // not.
        QTest::newRow("other extensions do not count")
            << u"Temp3.exe"_s << QStringList{u"Temp30.cmd"_s, u"Temp30"_s} << u"Temp30.sh"_s;
        // A trailing '/' makes a folder rather than a file, and a folder with the candidate name
        // also blocks it.
        QTest::newRow("a folder of that name counts")
            << u"Temp0.exe"_s << QStringList{u"Temp00.sh/"_s} << u"Temp01.sh"_s;
        QTest::newRow("no extension") << u"pelmora-finalizer"_s << QStringList() << u"pelmora-finalizer0.sh"_s;
        QTest::newRow("only the last extension") << u"Temp0.tar.exe"_s << QStringList() << u"Temp0.tar0.sh"_s;
        // The dot belongs to the folder, not to the file name, so nothing is dropped.
        QTest::newRow("dot in the folder") << u"a.b/Temp0"_s << QStringList() << u"a.b/Temp00.sh"_s;
        QTest::newRow("spaces") << u"my dir/Temp 1.exe"_s << QStringList{u"my dir/Temp 10.sh"_s}
                                << u"my dir/Temp 11.sh"_s;
    }
    void scriptNameNumbering()
    {
        QFETCH(QString, finalizer);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // The finalizer's folder is created first, because the row names may contain subfolders.
        QDir().mkpath(QFileInfo(dir.filePath(finalizer)).absolutePath());
        for (const QString &name : existing) {
            if (name.endsWith(u'/'))
                QVERIFY(QDir().mkpath(dir.filePath(name)));
            else
                touch(dir.filePath(name));
        }
        QCOMPARE(NazwaSkryptu(dir.filePath(finalizer)), dir.filePath(expected));
    }

    // The generated script removes the finalizer and then itself, whatever the path holds.
    void scriptRemovesFinalizerAndItself_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"Temp0.exe"_s;
        QTest::newRow("spaces") << u"my temp/Temp 0.exe"_s;
        // The quote, command substitution and backtick characters would run commands if the script
        // did not quote the paths.
        QTest::newRow("shell characters") << u"it's $(id) `x` \"q\"/Temp0.exe"_s;
        QTest::newRow("polish letters") << u"żółć/Temp0.exe"_s;
    }
    void scriptRemovesFinalizerAndItself()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString S = dir.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(S).absolutePath()));
        touch(S);
        const QString C = NazwaSkryptu(S);
        // TrescSkryptu builds the script that removes S and then C, and ZapiszSkrypt writes it to
        // C.
        ZapiszSkrypt(C, TrescSkryptu(S, C));
        QVERIFY(QFile::exists(C));
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        // The script is passed to /bin/sh by path, so it needs no execute bit.
        sh.start(u"/bin/sh"_s, {C});
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(sh.exitCode(), 0);
        QVERIFY(!QFile::exists(S));
        QVERIFY(!QFile::exists(C));
        // Nothing else was touched or made.
        QCOMPARE(QDir(QFileInfo(S).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void unwritableScriptThrows()
    {
        // A path in a folder that does not exist must raise an exception derived from
        // std::exception.
        QVERIFY_THROWS_EXCEPTION(std::exception, ZapiszSkrypt(u"/nonexistent-dir/x.sh"_s, {u"true"_s}));
    }
};

PELMORA_TEST(TestSkrypt)
#include "tst_skrypt.moc"
