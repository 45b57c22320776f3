// SPDX-License-Identifier: MIT
#include <cerrno>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/files.h"
#include "platform/programpath.h"
#include "util/errors.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Creates any missing parent folders first, then writes content (empty by default), replacing an
// existing file. A QVERIFY inside this void helper returns only from the helper, so a failed open
// does not stop the calling test.
void touch(const QString &path, const QByteArray &content = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// Exercises the file helpers inside a fresh QTemporaryDir per test, so nothing outside it is
// touched, apart from environment variables that are restored.
class TestFiles final : public QObject
{
    Q_OBJECT

private slots:
    void deleteFiles()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u'/';

        // An empty path and a missing file both count as success, since there is nothing to
        // delete.
        QVERIFY(UsunPlik(QString()));
        QVERIFY(UsunPlik(dir + u"missing"_s));

        touch(dir + u"ro.xml"_s, "x");
        // The file is read-only for its owner, yet deletion succeeds: removing an entry depends on
        // the folder's permissions, not the file's.
        QVERIFY(QFile::setPermissions(dir + u"ro.xml"_s, QFile::ReadOwner));
        QVERIFY(UsunPlik(dir + u"ro.xml"_s));
        QVERIFY(!QFileInfo::exists(dir + u"ro.xml"_s));

        // A link to a folder goes as the link; the folder and its file stay.
        touch(dir + u"target/keep.txt"_s);
        QVERIFY(QFile::link(dir + u"target"_s, dir + u"link"_s));
        QVERIFY(UsunPlik(dir + u"link"_s));
        // isSymLink is used rather than exists, because exists follows the link to a folder that
        // is still there.
        QVERIFY(!QFileInfo(dir + u"link"_s).isSymLink());
        QVERIFY(QFileInfo::exists(dir + u"target/keep.txt"_s));

        // A dangling link exists as an entry and is removed.
        QVERIFY(QFile::link(dir + u"gone"_s, dir + u"dangling"_s));
        QVERIFY(UsunPlik(dir + u"dangling"_s));
        // exists would already be false for a dangling link before deletion, so only isSymLink
        // shows that the entry is gone.
        QVERIFY(!QFileInfo(dir + u"dangling"_s).isSymLink());

        // A real folder is not a file: failure, with the system's error left behind.
        errno = 0;
        // errno is cleared first so this check proves the call set it. Unlinking a folder gives
        // EISDIR on Linux and EPERM under plain POSIX.
        QVERIFY(!UsunPlik(dir + u"target"_s));
        QVERIFY(errno == EISDIR || errno == EPERM);
        QVERIFY(QFileInfo(dir + u"target"_s).isDir());
    }

    // Names are Temp, then the first free number, then the extension. A leading dot in the
    // extension is not doubled, an empty extension still leaves the dot, and a file with another
    // extension does not take the number.
    void freeTempName_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        QTest::newRow("skips taken") << QStringList{u"Temp0.upd"_s, u"Temp1.upd"_s} << u"upd"_s << u"Temp2.upd"_s;
        QTest::newRow("dot kept") << QStringList{u"Temp0.upd"_s} << u".upd"_s << u"Temp1.upd"_s;
        QTest::newRow("empty extension") << QStringList{} << QString() << u"Temp0."_s;
        QTest::newRow("other extension free") << QStringList{u"Temp0.exe"_s} << u"upd"_s << u"Temp0.upd"_s;
    }

    void freeTempName()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        for (const QString &name : existing)
            touch(tmp.path() + u'/' + name);
        QCOMPARE(WolnaNazwaTemp(tmp.path(), extension), tmp.path() + u'/' + expected);
        // A trailing slash on the folder gives the same path, with no doubled slash.
        QCOMPARE(WolnaNazwaTemp(tmp.path() + u'/', extension), tmp.path() + u'/' + expected);
    }

    // The expected order follows code points, '.' (0x2E) before 'A' (0x41) before 'b' (0x62).
    // A.XML being found shows that the mask ignores case, and hidden files are included.
    void findOrderWithRecursion()
    {
        QTemporaryDir tmp;
        const QString dir = tmp.path() + u'/';
        touch(dir + u"b.xml"_s, "12345");
        touch(dir + u"A.XML"_s);
        touch(dir + u".hidden.xml"_s);
        touch(dir + u"note.txt"_s);
        touch(dir + u"sub/c.xml"_s);
        touch(dir + u"sub/deeper/d.xml"_s);
        touch(dir + u"sub2/e.xml"_s);
        QDir().mkpath(dir + u"dir.xml"_s); // a folder matching the mask is not a file
        QVERIFY(QFile::link(dir + u"sub"_s, dir + u"zlink"_s)); // would list sub twice if entered

        const QStringList flat = ZnajdzPlikiNazwy(tmp.path(), u"*.xml"_s, false);
        // Without recursion only the top-level files appear: dir.xml is a folder and note.txt
        // fails the mask.
        QCOMPARE(flat, (QStringList{dir + u".hidden.xml"_s, dir + u"A.XML"_s, dir + u"b.xml"_s}));

        const TPF_PlikZnajdzItems all = ZnajdzPliki(tmp.path(), u"*.xml"_s, true);
        QStringList names;
        for (const auto &item : all)
            names << item.FullPath.mid(dir.size());
        // A folder's own files come before its subfolders' files, and subfolders go in name order,
        // so sub and sub/deeper come before sub2. zlink adds nothing.
        QCOMPARE(names, (QStringList{u".hidden.xml"_s, u"A.XML"_s, u"b.xml"_s, u"sub/c.xml"_s,
                                     u"sub/deeper/d.xml"_s, u"sub2/e.xml"_s}));
        // Entry two is b.xml, which was written with five bytes.
        QCOMPARE(all.at(2).Size, 5);
        QVERIFY(all.at(2).ftLastWriteTime.isValid());

        // A missing folder gives an empty list rather than an error.
        QVERIFY(ZnajdzPliki(dir + u"nonexistent"_s, u"*"_s, true).isEmpty());
    }

    void foldersAndTemporaryFiles()
    {
        QTemporaryDir tmp;
        UtworzFolder(QString()); // nothing to do
        UtworzFolder(tmp.path() + u"/a/b/c"_s);
        QVERIFY(QFileInfo(tmp.path() + u"/a/b/c"_s).isDir());
        touch(tmp.path() + u"/file"_s);
        // A path that runs through a regular file cannot be made into folders, so Error is thrown.
        QVERIFY_THROWS_EXCEPTION(Error, UtworzFolder(tmp.path() + u"/file/sub"_s));

        // TMPDIR is pointed at tmp so the temporary files land there. It is restored right after
        // the two calls.
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        QCOMPARE(FolderTymczasowy(), tmp.path() + u'/');
        const QString first = PlikTymczasowy(u"upd"_s);
        const QString second = PlikTymczasowy(u"upd"_s);
        qputenv("TMPDIR", oldTmp);
        // Two calls in a row give distinct names, and each file already exists with size zero, so
        // the name is taken on disk.
        QVERIFY(first != second);
        for (const QString &name : {first, second}) {
            QVERIFY(name.startsWith(tmp.path() + u"/upd"_s));
            QCOMPARE(QFileInfo(name).size(), 0);
        }
    }

    // When PELMORA_HOME is set it wins and gains a trailing slash. When it is unset, the folder of
    // the running program is used.
    void programFolderFollowsHome()
    {
        const QByteArray old = qgetenv("PELMORA_HOME");
        qputenv("PELMORA_HOME", "/srv/pelmora");
        QCOMPARE(FolderProgramu(), u"/srv/pelmora/"_s);
        qunsetenv("PELMORA_HOME");
        QCOMPARE(FolderProgramu(), QFileInfo(SciezkaProgramu()).absolutePath() + u'/');
        if (!old.isEmpty())
            qputenv("PELMORA_HOME", old);
    }

    // A system install keeps its files in the user's data folder; a writable program folder
    // (a copy unpacked by hand, a build tree) keeps them beside the program as before.
    void programFolderOfSystemInstall_data()
    {
        QTest::addColumn<QString>("exeFolder");
        QTest::addColumn<bool>("userData");
        QTest::newRow("writable folder") << u"@writable"_s << false;
        QTest::newRow("read-only folder") << u"@readonly"_s << true;
        QTest::newRow("/usr/bin") << u"/usr/bin"_s << true;
        QTest::newRow("/usr/bin/ spelt with a dot") << u"/usr/./bin/"_s << true;
        QTest::newRow("/usr/libexec/pelmora") << u"/usr/libexec/pelmora"_s << true;
        QTest::newRow("/usr/local/bin") << u"/usr/local/bin"_s << true;
    }

    void programFolderOfSystemInstall()
    {
        QFETCH(QString, exeFolder);
        QFETCH(bool, userData);
        QTemporaryDir tmp;
        const QString writable = tmp.path() + u"/prog"_s;
        QVERIFY(QDir().mkpath(writable));
        if (exeFolder == u"@writable"_s)
            exeFolder = writable;
        if (exeFolder == u"@readonly"_s) {
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
            exeFolder = writable;
            // Leaves the owner read and enter rights but no write, so the folder counts as not
            // writable.
            QVERIFY(QFile::setPermissions(writable, QFile::ReadOwner | QFile::ExeOwner));
        }
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        // With XDG_DATA_HOME inside tmp, AppDataLocation resolves to tmp/data/pelmora, and the
        // program folder is computed while the variable is still set.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + u"/data"_s));
        const QString folder = FolderProgramuDla(exeFolder);
        const QString oldName = QCoreApplication::applicationName();
        // The application name is set to pelmora only to compute the expected location, then
        // restored.
        QCoreApplication::setApplicationName(u"pelmora"_s);
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCoreApplication::setApplicationName(oldName);
        if (oldData.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", oldData);
        // Write permission is restored before any check, so QTemporaryDir can still delete the
        // tree when a QCOMPARE returns early.
        QFile::setPermissions(writable, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        if (!userData) {
            QCOMPARE(folder, exeFolder + u'/');
            return;
        }
        QCOMPARE(appData, tmp.path() + u"/data/pelmora"_s);
        QCOMPARE(folder, appData + u'/');
        // Created for the lock and the configuration, readable by its owner only.
        QVERIFY(QFileInfo(folder).isDir());
        // No read for group or others and no write for others may be set on the created folder.
        QCOMPARE(QFileInfo(appData).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }
};

PELMORA_TEST(TestFiles)
#include "tst_files.moc"
