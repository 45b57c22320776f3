// SPDX-License-Identifier: MIT
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "entitlement/confirmations.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Fixed moment used by every save below, so each expected name starts with 20130305_140309.
const QDateTime kCzas(QDate(2013, 3, 5), QTime(14, 3, 9));

// Returns the whole contents, or an empty array when the file cannot be opened, so a missing file
// never equals a non-empty expectation.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists regular, hidden and system entries sorted by name, so a leftover temporary file with a dot
// name also shows up and breaks the comparison.
QStringList allEntries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A small tmpfs over dir for as long as the object lives; needs root.
struct SmallDisk
{
    QString dir;
    bool mounted = false;
    SmallDisk(const QString &d, const QString &size) : dir(d)
    {
        // Mounts only when running as root and mount exits with 0; otherwise mounted stays false
        // and the test using it skips.
        mounted = geteuid() == 0 && QProcess::execute(u"mount"_s, {u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size,
                                                                   u"tmpfs"_s, dir}) == 0;
    }
    ~SmallDisk()
    {
        // Unmounts only what this object mounted, so a failed mount never runs umount on the plain
        // directory.
        if (mounted)
            (void)QProcess::execute(u"umount"_s, {dir});
    }
    // Copying is removed so two objects can never both unmount the same directory.
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
};

// The permission bits as the file system has them.
int modeOf(const QString &path)
{
    struct stat st
    {
    };
    // Masking with 07777 keeps the setuid, setgid and sticky bits too, so a stray special bit also
    // breaks the 0700/0600 checks; a failed stat gives -1.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestConfirmations final : public QObject
{
    Q_OBJECT

private slots:
    void names()
    {
        // The name is the date as yyyyMMdd, an underscore, the time as HHmmss, an underscore, the
        // PESEL, then .xml.
        QCOMPARE(NazwaPotwierdzenia(kCzas, u"44051401359"_s), u"20130305_140309_44051401359.xml"_s);
        // An empty PESEL keeps both underscores, giving a name that ends in "_.xml".
        QCOMPARE(NazwaPotwierdzenia(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)), QString()),
                 u"20241231_235959_.xml"_s);
    }

    void content_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QByteArray>("bytes");
        // Every expected output starts with the UTF-8 byte order mark and ends each line, the last
        // one included, with CRLF.
        QTest::newRow("one line") << u"<a/>"_s << QByteArray("\xEF\xBB\xBF<a/>\r\n");
        QTest::newRow("LF lines") << u"<a>\n<b/>\n</a>"_s << QByteArray("\xEF\xBB\xBF<a>\r\n<b/>\r\n</a>\r\n");
        // Input already in CRLF with a final line end gets no second CRLF and no empty last line.
        QTest::newRow("CRLF kept, no extra line") << u"<a>\r\n</a>\r\n"_s << QByteArray("\xEF\xBB\xBF<a>\r\n</a>\r\n");
        // Each lone CR becomes its own line end, so the two CRs give an empty line between a and
        // b. The literal is split because a hex escape takes every following hex digit, and "a"
        // would join "\xBF".
        QTest::newRow("lone CR and empty line") << u"a\r\rb"_s
                                                << QByteArray("\xEF\xBB\xBF"
                                                              "a\r\n\r\nb\r\n");
        // The expected bytes are the multi-byte UTF-8 sequences of the letters, after the same
        // leading mark.
        QTest::newRow("Polish letters in UTF-8")
            << u"Łukasz Żółć"_s << QByteArray("\xEF\xBB\xBF\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82\xC4\x87\r\n");
    }

    void content()
    {
        QFETCH(QString, raw);
        QFETCH(QByteArray, bytes);
        QCOMPARE(TrescPotwierdzenia(raw), bytes);
    }

    void storesAndCopiesForUpload()
    {
        QTemporaryDir home;
        // The confirmation goes to eWUS_Potwierdzenia and, when the flag asks for upload, a copy
        // with the same name to eWUS_PotwierdzeniaFTP under the given program folder; the result
        // lists the stored path first.
        const QString stored = home.path() + u"/eWUS_Potwierdzenia/20130305_140309_44051401359.xml"_s;
        const QString waiting = home.path() + u"/eWUS_PotwierdzeniaFTP/20130305_140309_44051401359.xml"_s;

        // No upload destination: no waiting copy.
        QCOMPARE(ZapiszPotwierdzenieDoFolderu(home.path(), u"44051401359"_s, u"first"_s, false, kCzas),
                 QStringList{stored});
        // With the flag false the waiting folder is not even created.
        QVERIFY(!QFileInfo::exists(home.path() + u"/eWUS_PotwierdzeniaFTP"_s));

        // Same PESEL in the same second: the later answer replaces the earlier one, in both folders.
        QCOMPARE(ZapiszPotwierdzenieDoFolderu(home.path(), u"44051401359"_s, u"second"_s, true, kCzas),
                 (QStringList{stored, waiting}));
        // Both calls use kCzas and the same PESEL, so they map to one name and the second content
        // overwrites the first instead of adding a file.
        QCOMPARE(readAll(stored), QByteArray("\xEF\xBB\xBFsecond\r\n"));
        QCOMPARE(readAll(waiting), readAll(stored));
        // Counting hidden files too shows the replace left no temporary file beside the
        // confirmation.
        QCOMPARE(QDir(home.path() + u"/eWUS_Potwierdzenia"_s).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // The empty PESEL (a check of an empty field) still gets its file.
        QCOMPARE(ZapiszPotwierdzenieDoFolderu(home.path(), QString(), u"x"_s, false, kCzas).size(), 1);
        QVERIFY(QFileInfo::exists(home.path() + u"/eWUS_Potwierdzenia/20130305_140309_.xml"_s));
        // An empty reply stores nothing.
        QVERIFY(
            ZapiszPotwierdzenieDoFolderu(home.path(), u"44051401359"_s, QString(), true, kCzas.addSecs(1)).isEmpty());
    }

    void ownerOnly()
    {
        // Umask 022 would leave new folders at 0755 and files at 0644, so the 0700/0600 checks
        // below show that the saving code sets the modes itself.
        const mode_t old = ::umask(022);
        QTemporaryDir home;
        const QString stored = home.path() + u"/eWUS_Potwierdzenia"_s;
        const QString waiting = home.path() + u"/eWUS_PotwierdzeniaFTP"_s;
        // A waiting folder made earlier for everyone, with an older file of the same name in it.
        QVERIFY(QDir().mkpath(waiting));
        // Qt flags 0x7755 are owner and user rwx plus group and other r-x, which the file system
        // stores as 0755.
        QVERIFY(QFile::setPermissions(waiting, QFileDevice::Permissions(0x7755)));
        QFile older(waiting + u"/20130305_140309_44051401359.xml"_s);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.close();
        // 0x6644 gives 0644 on disk: the older file is readable by everyone before the save
        // replaces it.
        QVERIFY(QFile::setPermissions(older.fileName(), QFileDevice::Permissions(0x6644)));

        // The umask is restored right after this call and before any check, since a failing
        // comparison returns at once and would leave 022 set for later tests.
        const QStringList written =
            ZapiszPotwierdzenieDoFolderu(home.path(), u"44051401359"_s, u"reply"_s, true, kCzas);
        ::umask(old);
        QCOMPARE(written.size(), 2);
        QCOMPARE(modeOf(stored), 0700);
        // The waiting folder existed at 0755 and must end at 0700, so the save tightens an
        // existing folder rather than leaving it as found.
        QCOMPARE(modeOf(waiting), 0700);
        // The replaced waiting file must not keep the older file's 0644.
        for (const QString &file : written)
            QCOMPARE(modeOf(file), 0600);
    }

    void linkedFolders_data()
    {
        QTest::addColumn<QString>("folder"); // the folder that is a symbolic link
        // For example "home/archive" makes the link point inside the program folder, and "missing"
        // to a path that does not exist.
        QTest::addColumn<QString>("target"); // relative to the temporary root
        QTest::addColumn<bool>("followed");
        QTest::newRow("stored, out of the program folder") << u"eWUS_Potwierdzenia"_s << u"elsewhere"_s << false;
        QTest::newRow("waiting, out of the program folder") << u"eWUS_PotwierdzeniaFTP"_s << u"elsewhere"_s << false;
        QTest::newRow("waiting, leading nowhere") << u"eWUS_PotwierdzeniaFTP"_s << u"missing"_s << false;
        QTest::newRow("stored, within the program folder") << u"eWUS_Potwierdzenia"_s << u"home/archive"_s << true;
    }

    void linkedFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, target);
        QFETCH(bool, followed);
        QTemporaryDir tmp;
        const QString home = tmp.path() + u"/home"_s;
        const QString elsewhere = tmp.path() + u"/elsewhere"_s;
        QVERIFY(QDir().mkpath(home + u"/archive"_s) && QDir().mkpath(elsewhere));
        // Giving elsewhere a known 0755 lets the check below prove the save did not change its
        // mode through the link.
        QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::Permissions(0x7755)));
        // The link takes the folder's place in the program folder and points at tmp/target.
        QVERIFY(QFile::link(tmp.path() + u'/' + target, home + u'/' + folder));

        const QStringList written = ZapiszPotwierdzenieDoFolderu(home, u"44051401359"_s, u"r"_s, true, kCzas);
        // Expected counts: a followed link writes both files; a refused stored folder writes none,
        // so no waiting copy exists without a stored one; a refused waiting folder still keeps the
        // stored file, giving 1.
        const bool stored = folder == u"eWUS_Potwierdzenia"_s;
        // Nothing goes through a link out of the program folder, and its target is left as it was.
        QCOMPARE(written.size(), followed ? 2 : stored ? 0 : 1);
        QVERIFY(QDir(elsewhere).isEmpty());
        QCOMPARE(modeOf(elsewhere), 0755);
        if (followed)
            QCOMPARE(allEntries(home + u"/archive"_s), QStringList{u"20130305_140309_44051401359.xml"_s});
        // FolderWProgramie gives an empty result in exactly the rows where the link is not
        // followed, matching what the save did.
        QCOMPARE(FolderWProgramie(home, folder == u"eWUS_Potwierdzenia"_s ? kFolderPotwierdzen : kFolderDoWyslania)
                     .isEmpty(),
                 !followed);
    }

    void refusesWhatCannotBeAFileName_data()
    {
        QTest::addColumn<QString>("pesel");
        // Each value either climbs out of the folder through slashes or is not eleven digits, and
        // none may become part of a file name.
        QTest::newRow("path up") << u"../../../etc/x"_s;
        QTest::newRow("slash in 11") << u"4405/401359"_s;
        QTest::newRow("letters") << u"4405140135a"_s;
        QTest::newRow("too long") << u"440514013590"_s;
    }

    void refusesWhatCannotBeAFileName()
    {
        QFETCH(QString, pesel);
        QTemporaryDir home;
        // The program folder "in" does not exist yet and must not be created, so the refusal comes
        // before any folder is made.
        QVERIFY(ZapiszPotwierdzenieDoFolderu(home.path() + u"/in"_s, pesel, u"reply"_s, true, kCzas).isEmpty());
        QVERIFY(QDir(home.path()).isEmpty());
    }

    void fullDiskLeavesNoFile()
    {
        QTemporaryDir tmp;
        const QString home = tmp.path() + u"/home"_s;
        QVERIFY(QDir().mkpath(home));
        // Declared after tmp so it is destroyed first: the tmpfs is unmounted before the temporary
        // directory is removed.
        SmallDisk disk(home, u"64k"_s);
        if (!disk.mounted)
            QSKIP("needs root to mount a small tmpfs");
        const QString stored = home + u"/eWUS_Potwierdzenia"_s;
        const QString waiting = home + u"/eWUS_PotwierdzeniaFTP"_s;
        QVERIFY(QDir().mkpath(stored) && QDir().mkpath(waiting));
        // Fill the disk to the last byte; a small reply then fails only when its buffer goes out.
        QFile filler(home + u"/filler"_s);
        // Unbuffered so each write reaches the file system and a short write marks the point where
        // the 64k disk is full.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // The loop stops at the first write that does not put all 512 bytes.
        while (filler.write(QByteArray(512, 'f')) == 512) {
        }
        filler.close();

        QString powod;
        // The optional last argument receives the reason for the failure.
        QVERIFY(ZapiszPotwierdzenieDoFolderu(home, u"44051401359"_s, u"<odpowiedz/>"_s, true, kCzas, &powod).isEmpty());
        QVERIFY2(powod.contains(u"space"_s, Qt::CaseInsensitive), qPrintable(powod));
        // Neither folder may keep a partial or temporary file after the failed write.
        QCOMPARE(allEntries(stored), QStringList());
        QCOMPARE(allEntries(waiting), QStringList());
    }

    void unwritableFolderStoresNothingAndSaysWhy()
    {
        QTemporaryDir home;
        QFile blocker(home.path() + u"/eWUS_Potwierdzenia"_s); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString powod;
        QVERIFY(ZapiszPotwierdzenieDoFolderu(home.path(), u"44051401359"_s, u"r"_s, true, kCzas, &powod).isEmpty());
        // Creating a folder over a plain file yields ENOTDIR, and its system text is passed
        // through unchanged.
        QCOMPARE(powod, qt_error_string(ENOTDIR)); // the system's reason
        // The waiting folder is never created once the stored folder fails.
        QVERIFY(!QFileInfo::exists(home.path() + u"/eWUS_PotwierdzeniaFTP"_s));
    }
};

PELMORA_TEST(TestConfirmations)
#include "tst_confirmations.moc"
