// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"
#include "testrunner.h"
#include "toolrun.h"

using namespace pelmora::test;
using namespace Qt::StringLiterals;

class TestToolCipher final : public QObject
{
    Q_OBJECT

private slots:
    // The expected bytes are the stream cipher's known answers for these keys.
    void encryptThenDecrypt_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("ascii key") << u"30918wbmfr"_s << "<?xml version=\"1.0\"?>hello world 123"_ba
                                   << "56020eca48b594c7140c5a937cc2158e3d8359c3ead7df2290221701b960557add08eb48"_ba;
        QTest::newRow("polish key") << u"zażółć"_s
                                    << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f10111213141516171819"
                                                           "1a1b1c1d1e1f20")
                                    << "068be3627601ebb12e368582a196aeeadd816cae74f45d1c3d9d07c93aae9b677a"_ba;
    }

    void encryptThenDecrypt()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QTemporaryDir dir;
        const QString in = dir.filePath(u"plain.bin"_s);
        const QString enc = dir.filePath(u"enc.bin"_s);
        const QString dec = dir.filePath(u"dec.bin"_s);
        QVERIFY(writeWholeFile(in, plain));

        // Encrypts with "--key k" and decrypts with "--key=k", so both spellings of the option are
        // covered.
        ToolRun run = runTool({u"cipher"_s, u"encrypt"_s, u"--key"_s, key, in, enc});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Compared as hex text, the same form as the data column.
        QCOMPARE(readWholeFile(enc).toHex(), cipher);
        run = runTool({u"cipher"_s, u"decrypt"_s, u"--key="_s + key, enc, dec});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(readWholeFile(dec), plain);
    }

    void largeFileRoundTripsInPlace()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(u"big.bin"_s);
        // 200 KiB plus 7 bytes, an odd size, so a tail past any round size is also covered.
        QByteArray plain(200 * 1024 + 7, '\0');
        // Bytes follow i*31 mod 251: byte 1 is 31 and byte 9 is 279 mod 251 = 28, so no value
        // exceeds 250.
        for (qsizetype i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 31 % 251);
        QVERIFY(writeWholeFile(name, plain));
        // Input and output are the same path; the file must come out changed but keep its size.
        QCOMPARE(runTool({u"cipher"_s, u"encrypt"_s, u"--key"_s, u"k"_s, name, name}).exitCode, 0);
        QVERIFY(readWholeFile(name) != plain);
        QCOMPARE(readWholeFile(name).size(), plain.size());
        QCOMPARE(runTool({u"cipher"_s, u"decrypt"_s, u"--key"_s, u"k"_s, name, name}).exitCode, 0);
        QCOMPARE(readWholeFile(name), plain);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Usage errors exit 2, while file errors exit 1.
        QTest::newRow("no mode") << QStringList{u"cipher"_s} << 2 << u"no mode given"_s;
        QTest::newRow("bad mode") << QStringList{u"cipher"_s, u"scramble"_s} << 2 << u"unknown mode"_s;
        QTest::newRow("no key") << QStringList{u"cipher"_s, u"encrypt"_s, u"a"_s, u"b"_s} << 2 << u"no --key"_s;
        QTest::newRow("one file") << QStringList{u"cipher"_s, u"encrypt"_s, u"--key"_s, u"k"_s, u"a"_s} << 2
                                  << u"expected IN and OUT"_s;
        QTest::newRow("key outside code page")
            << QStringList{u"cipher"_s, u"encrypt"_s, u"--key"_s, u"ж"_s, u"a"_s, u"b"_s} << 2
            << u"outside Windows-1250"_s;
        // A mistyped key option is named without the key.
        QTest::newRow("mistyped key option")
            << QStringList{u"cipher"_s, u"encrypt"_s, u"--kye=S3kr3t"_s, u"a"_s, u"b"_s} << 2
            << u"unknown option \"--kye\""_s;
        // The input path does not exist, so reading fails with exit 1.
        QTest::newRow("missing input") << QStringList{u"cipher"_s, u"encrypt"_s,         u"--key"_s,
                                                      u"k"_s,      u"/nonexistent/in"_s, u"/nonexistent/out"_s}
                                       << 1 << u"cannot read \"/nonexistent/in\""_s;
        // The tool's own binary serves as an input that exists, so only the output path can fail.
        QTest::newRow("unwritable output")
            << QStringList{u"cipher"_s,          u"encrypt"_s, u"--key"_s, u"k"_s, QStringLiteral(PELMORA_TOOL_PATH),
                           u"/nonexistent/out"_s}
            << 1 << u"cannot write \"/nonexistent/out\""_s;
    }

    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // No row may echo S3kr3t, the value attached to the mistyped option.
        QVERIFY(!run.err.contains(u"S3kr3t"_s));
        // Errors go to standard error only.
        QVERIFY(run.out.isEmpty());
    }
};

PELMORA_TEST(TestToolCipher)
#include "tst_toolcipher.moc"
