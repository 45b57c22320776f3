// SPDX-License-Identifier: MIT
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/shellopen.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// A shell script that writes each of its arguments on its own line into out.
void writeRecorder(const QString &path, const QString &out)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One redirect covers the whole loop, so out is written once per run with one line per
    // argument, empty arguments included.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(out) + "'\n");
    f.close();
    // Adds owner execute so the script can be started directly through its #! line.
    QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

// A missing file gives an empty list, which lets QTRY_COMPARE keep polling until the script has
// run. One trailing newline is dropped, so two written lines split into two entries, not three.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

} // namespace

class TestShellOpen final : public QObject
{
    Q_OBJECT

private slots:
    // Rows with ok false expect no value at all: an unterminated quote or a final backslash fails
    // rather than being taken literally.
    void splitsLikeAShell_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("empty") << QString() << true << QStringList();
        QTest::newRow("blanks only") << u" \t "_s << true << QStringList();
        QTest::newRow("plain words") << u"-a  b\tc"_s << true << QStringList{u"-a"_s, u"b"_s, u"c"_s};
        QTest::newRow("double quoted path with space")
            << u"\"/tmp/job file.xml\""_s << true << QStringList{u"/tmp/job file.xml"_s};
        QTest::newRow("single quotes keep everything")
            << u"'a \"b\" \\c $d'"_s << true << QStringList{u"a \"b\" \\c $d"_s};
        QTest::newRow("escapes inside double quotes")
            << u"\"a \\\"b\\\" \\\\ \\$x \\n\""_s << true << QStringList{u"a \"b\" \\ $x \\n"_s};
        QTest::newRow("backslash outside quotes") << u"a\\ b c\\\\d"_s << true << QStringList{u"a b"_s, u"c\\d"_s};
        QTest::newRow("quotes join a word") << u"--x=\"a b\"'c'd"_s << true << QStringList{u"--x=a bcd"_s};
        // An empty quoted word still counts as a word, here giving three entries, two of them
        // empty.
        QTest::newRow("empty quoted word kept") << u"a \"\" ''"_s << true << QStringList{u"a"_s, QString(), QString()};
        QTest::newRow("nothing expanded")
            << u"$HOME `id` ; rm *"_s << true << QStringList{u"$HOME"_s, u"`id`"_s, u";"_s, u"rm"_s, u"*"_s};
        QTest::newRow("polish letters") << u"Łódź \"żółć\""_s << true << QStringList{u"Łódź"_s, u"żółć"_s};
        QTest::newRow("unterminated double") << u"a \"b"_s << false << QStringList();
        QTest::newRow("unterminated single") << u"'a"_s << false << QStringList();
        QTest::newRow("trailing backslash") << u"a\\"_s << false << QStringList();
    }
    void splitsLikeAShell()
    {
        QFETCH(QString, params);
        QFETCH(bool, ok);
        QFETCH(QStringList, words);
        // An unparseable line gives std::nullopt, so the words are compared only when parsing
        // succeeded.
        const std::optional<QStringList> got = PodzielParametry(params);
        QCOMPARE(got.has_value(), ok);
        if (ok)
            QCOMPARE(*got, words);
    }

    // What CytujParametr writes, PodzielParametry reads back word for word.
    void quotingRoundTrips()
    {
        // The list covers an empty string, quotes of both kinds, backslashes, shell
        // metacharacters, a tab and a lone single quote.
        const QStringList params{u"plain"_s,     u"-WEB:8080"_s, QString(),     u"a b"_s,
                                 u"it's"_s,      u"\"q\""_s,     u"C:\\x\\y"_s, u"$HOME `id` *"_s,
                                 u"Łódź żółć"_s, u"tab\there"_s, u"'"_s};
        QStringList line;
        for (const QString &p : params)
            line << CytujParametr(p);
        // A word with no special characters is left unquoted.
        QCOMPARE(CytujParametr(u"-WEB:8080"_s), u"-WEB:8080"_s);
        // The quoted words, joined by single spaces, must split back into exactly the original
        // list.
        QCOMPARE(PodzielParametry(line.join(u' ')), std::optional<QStringList>(params));
    }

    void startsAnExecutableWithItsParameters()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(u"args.txt"_s);
        // The space in the program's path checks that the path itself is not split into words.
        const QString prog = dir.filePath(u"my prog.sh"_s);
        writeRecorder(prog, out);
        // Parameters are split like a shell line but not expanded, so '$y' arrives as $y.
        QVERIFY(OtworzWPowloce(u"open"_s, prog, u"\"/tmp/a b.xml\" -x '$y'"_s));
        // The program starts asynchronously, so the file is polled until it shows the three
        // arguments.
        QTRY_COMPARE(readLines(out), (QStringList{u"/tmp/a b.xml"_s, u"-x"_s, u"$y"_s}));
    }

    void opensADocumentWithXdgOpen()
    {
        QTemporaryDir dir;
        const QString bin = dir.filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(bin));
        const QString out = dir.filePath(u"opened.txt"_s);
        writeRecorder(bin + u"/xdg-open"_s, out);
        const QByteArray oldPath = qgetenv("PATH");
        // The recording xdg-open is put first on PATH, so it is the one found.
        qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
        const QString doc = dir.filePath(u"notes.txt"_s);
        QFile(doc).open(QIODevice::WriteOnly);
        // With no verb the document goes to xdg-open, which receives only the document path. The
        // parameters are dropped.
        const bool started = OtworzWPowloce(QString(), doc, u"ignored"_s);
        // PATH is restored before the check, so a failed QVERIFY cannot leave it changed.
        qputenv("PATH", oldPath);
        QVERIFY(started);
        QTRY_COMPARE(readLines(out), QStringList{doc});
    }

    void refusesOtherVerbsAndBrokenParameters()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath(u"args.txt"_s);
        const QString prog = dir.filePath(u"prog.sh"_s);
        writeRecorder(prog, out);
        // Only the open verb is accepted. A bad parameter line and an empty file name also refuse,
        // before anything starts.
        QVERIFY(!OtworzWPowloce(u"print"_s, prog, QString()));
        QVERIFY(!OtworzWPowloce(u"open"_s, prog, u"\"unterminated"_s));
        QVERIFY(!OtworzWPowloce(u"open"_s, QString(), QString()));
        // Waits 200 ms, so a script started by mistake would have had time to write out.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(out));
    }
};

PELMORA_TEST(TestShellOpen)
#include "tst_shellopen.moc"
