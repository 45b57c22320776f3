// SPDX-License-Identifier: MIT
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "testrunner.h"
#include "toolrun.h"

using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// Returns an empty array when the file cannot be opened, so a missing output file fails the prefix
// check in xmlRoundtrip instead of aborting the test.
QByteArray readAll(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Encodes text as UTF-16 little-endian behind the FF FE byte order mark, low byte first; for
// example "ż" (U+017C) becomes 7C 01.
QByteArray utf16WithMark(const QString &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QChar ch : text)
        out.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
    return out;
}

// True only when the file opens and every byte is written in a single call.
bool writeAll(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTool final : public QObject
{
    Q_OBJECT

private slots:
    void pesel_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");

        // An empty argument is not an error: it is answered with a prompt marked OK, and the exit
        // code stays 0.
        QTest::newRow("all acceptable") << QStringList{u"44051401359"_s, u""_s} << 0
                                        << u"OK\tPesel OK; data ur: 14.05.1944; płeć: M\nOK\tPodaj pesel.\n"_s;
        // One BAD answer among good ones is enough for exit code 1, yet each number still gets its
        // own line, in argument order.
        QTest::newRow("one bad") << QStringList{u"44051401359"_s, u"4405140135"_s, u"44051401358"_s} << 1
                                 << u"OK\tPesel OK; data ur: 14.05.1944; płeć: M\n"
                                    u"BAD\tPesel za krótki: 10 (wymagane 11 znaków)\n"
                                    u"BAD\tZła suma kontrolna!\n"_s;
        QTest::newRow("letters") << QStringList{u"abcdefghijk"_s} << 1 << u"BAD\tPesel nieprawidłowy!\n"_s;
    }

    // Runs the tool with "pesel" in front of the row's numbers and compares standard output
    // exactly.
    void pesel()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        const ToolRun run = runTool(QStringList{u"pesel"_s} + args);
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, exitCode);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no command") << QStringList{};
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_s};
        QTest::newRow("pesel without numbers") << QStringList{u"pesel"_s};
        QTest::newRow("xml without subcommand") << QStringList{u"xml"_s};
        // "roundtrip" given only IN is rejected the same way as a missing subcommand.
        QTest::newRow("xml roundtrip without OUT") << QStringList{u"xml"_s, u"roundtrip"_s, u"in.xml"_s};
    }

    void xmlRoundtrip_data()
    {
        QTest::addColumn<QByteArray>("in");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QByteArray>("saved");
        // The declaration the tool writes in front of a saved code-page file; the ansi and
        // malformed rows compare the saved file against it as a prefix.
        const QByteArray info =
            "<?xml version=\"1.0\" encoding=\"WINDOWS-1250\" parser=\"qxXML@https://pelmora.pl\"?>\r\n";
        // Saving rewrites the layout: LF becomes CRLF, a two-space indent becomes a tab and
        // single-quoted attributes get double quotes, while the high bytes of the text come out
        // unchanged.
        QTest::newRow("ansi") << QByteArray(
                                     "<?xml version=\"1.0\"?>\n<a n='\xBF'>\n  <b>Za\xBF\xF3\xB3\xE6</b>\n</a>\n")
                              << u"ok\n"_s << info + "<a n=\"\xBF\">\r\n\t<b>Za\xBF\xF3\xB3\xE6</b>\r\n</a>\r\n";
        // A UTF-16 input is saved as UTF-16 with its mark, and its declaration names UTF-16
        // without a version.
        QTest::newRow("utf-16")
            << utf16WithMark(u"<r>ż</r>"_s) << u"ok\n"_s
            << utf16WithMark(u"<?xml encoding=\"UTF-16\" parser=\"qxXML@https://pelmora.pl\"?>\r\n<r>ż</r>\r\n"_s);
        // Malformed input prints "fail" but the run still exits 0 and saves closed-up markup,
        // under a declaration that lacks the version attribute.
        QTest::newRow("malformed") << QByteArray("<a>1</b>") << u"fail\n"_s
                                   << QByteArray(info).replace("version=\"1.0\" ", "") + "<a>1</a>\r\n";
    }

    void xmlRoundtrip()
    {
        QFETCH(QByteArray, in);
        QFETCH(QString, out);
        QFETCH(QByteArray, saved);
        qunsetenv("PELMORA_MAKER_URL");
        QTemporaryDir dir;
        const QString inName = dir.filePath(u"in.xml"_s);
        // The out folder does not exist yet, so the prefix check passes only if the run creates
        // it.
        const QString outName = dir.filePath(u"out/out.xml"_s);
        QVERIFY(writeAll(inName, in));
        const ToolRun run = runTool({u"xml"_s, u"roundtrip"_s, inName, outName});
        QCOMPARE(run.out, out);
        QCOMPARE(run.exitCode, 0);
        // On failure the bytes actually saved are printed in hex, for comparison with the expected
        // prefix.
        QVERIFY2(readAll(outName).startsWith(saved), readAll(outName).toHex(' ').constData());
    }

    void xmlRoundtripUnreadableInput()
    {
        QTemporaryDir dir;
        // A missing input and a folder given as input both exit 2; the folder case must also leave
        // no output file behind.
        const ToolRun missing = runTool({u"xml"_s, u"roundtrip"_s, dir.filePath(u"none.xml"_s), dir.filePath(u"o"_s)});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY(missing.out.isEmpty());
        const ToolRun folder = runTool({u"xml"_s, u"roundtrip"_s, dir.path(), dir.filePath(u"o"_s)});
        QCOMPARE(folder.exitCode, 2);
        QVERIFY(!QFile::exists(dir.filePath(u"o"_s)));
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        // Rows whose first argument is "xml" expect the xml usage line; every other row, including
        // one with no command at all, expects the pesel line.
        const QString usage =
            args.value(0) == u"xml" ? u"pelmora-tool xml roundtrip IN OUT"_s : u"pelmora-tool pesel NUMBER..."_s;
        QVERIFY2(run.err.contains(u"usage:"_s) && run.err.contains(usage), qPrintable(run.err));
    }

    // Both executables answer --version with the project version, without a display and without
    // touching a program folder (a missing one is not created).
    void version_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("pelmora") << QStringLiteral(PELMORA_PROGRAM_PATH) << u"pelmora"_s;
        QTest::newRow("pelmora-tool") << QStringLiteral(PELMORA_TOOL_PATH) << u"pelmora-tool"_s;
    }

    void version()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString home = dir.filePath(u"home"_s);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Display variables are removed so the run cannot depend on a graphical session.
        for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(var));
        // PELMORA_HOME points at a path that does not exist; the last check shows that --version
        // never creates it.
        env.insert(u"PELMORA_HOME"_s, home);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {u"--version"_s});
        // Waits up to 20 seconds, so a hang fails the test instead of blocking it.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), name + u' ' + QStringLiteral(PELMORA_VERSION) + u'\n');
        QVERIFY(!QFile::exists(home));
    }
};

PELMORA_TEST(TestTool)
#include "tst_tool.moc"
