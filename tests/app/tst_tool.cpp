// SPDX-License-Identifier: MIT
#include <QTest>

#include "testrunner.h"
#include "toolrun.h"

using namespace pelmora::test;
using namespace Qt::StringLiterals;

class TestTool final : public QObject
{
    Q_OBJECT

private slots:
    void pesel_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");

        QTest::newRow("all acceptable") << QStringList{u"44051401359"_s, u""_s} << 0
                                        << u"OK\tPesel OK; data ur: 14.05.1944; płeć: M\nOK\tPodaj pesel.\n"_s;
        QTest::newRow("one bad") << QStringList{u"44051401359"_s, u"4405140135"_s, u"44051401358"_s} << 1
                                 << u"OK\tPesel OK; data ur: 14.05.1944; płeć: M\n"
                                    u"BAD\tPesel za krótki: 10 (wymagane 11 znaków)\n"
                                    u"BAD\tZła suma kontrolna!\n"_s;
        QTest::newRow("letters") << QStringList{u"abcdefghijk"_s} << 1 << u"BAD\tPesel nieprawidłowy!\n"_s;
    }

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
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        const ToolRun run = runTool(args);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains(u"usage:"_s) && run.err.contains(u"pelmora-tool pesel NUMBER..."_s),
                 qPrintable(run.err));
    }
};

PELMORA_TEST(TestTool)
#include "tst_tool.moc"
