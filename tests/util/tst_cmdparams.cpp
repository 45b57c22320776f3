// SPDX-License-Identifier: MIT
#include <QTest>

#include "util/cmdparams.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

class TestCmdParams final : public QObject
{
    Q_OBJECT

private slots:
    void parsing_data()
    {
        // Columns: the arguments after the program path, whether attribute WEB is found in any
        // letter case, the attribute ids and values by index, and the plain arguments in their
        // original order.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("web");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("params");

        QTest::newRow("upper") << QStringList{u"-WEB"_s} << true << QStringList{u"WEB"_s} << QStringList{u""_s}
                               << QStringList{};
        QTest::newRow("lower") << QStringList{u"-web"_s} << true << QStringList{u"web"_s} << QStringList{u""_s}
                               << QStringList{};
        QTest::newRow("value") << QStringList{u"-Web:1"_s} << true << QStringList{u"Web"_s}
                               << QStringList{u"1"_s} << QStringList{};
        // Only the '-' prefix given to the parser starts an attribute, so a bare word and a '/'
        // word both stay plain parameters.
        QTest::newRow("plain and slash") << QStringList{u"WEB"_s, u"/WEB"_s} << false << QStringList{}
                                         << QStringList{} << QStringList{u"WEB"_s, u"/WEB"_s};
        // Only the first ':' splits, so the value keeps every later colon.
        QTest::newRow("first colon splits") << QStringList{u"-a:b:c"_s} << false << QStringList{u"a"_s}
                                            << QStringList{u"b:c"_s} << QStringList{};
        // A lone '-' still makes an attribute, with an empty id and an empty value.
        QTest::newRow("lone minus") << QStringList{u"-"_s} << false << QStringList{u""_s} << QStringList{u""_s}
                                    << QStringList{};
        // With case ignored, -X:2 replaces -x:1, leaving one entry with the later spelling and
        // value.
        QTest::newRow("repeat keeps last") << QStringList{u"-x:1"_s, u"-X:2"_s} << false << QStringList{u"X"_s}
                                           << QStringList{u"2"_s} << QStringList{};
        // Empty arguments are dropped rather than kept as empty parameters.
        QTest::newRow("empty skipped, order kept")
            << QStringList{u""_s, u"b"_s, u"-s"_s, u"a"_s} << false << QStringList{u"s"_s}
            << QStringList{u""_s} << QStringList{u"b"_s, u"a"_s};
    }

    void parsing()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, web);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, values);
        QFETCH(QStringList, params);

        args.prepend(u"/opt/pelmora/pelmora"_s); // the program's own path is not a parameter
        // With false here, attribute lookup ignores case, which is why -web and -Web are both
        // found as WEB.
        const Tpf_Param p(false, u'-', u':', args);
        QCOMPARE(p.Attrs.Jest(u"WEB"_s), web);
        QCOMPARE(p.Attrs.Count(), ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(p.Attrs.GetByInd(i).ID, ids.at(i));
            QCOMPARE(p.Attrs.GetByInd(i).Wart, values.at(i));
        }
        QCOMPARE(p.Params, params);
    }

    void outOfRangeGivesEmpty()
    {
        // Out-of-range indexes, negative or one past the end, give empty values instead of
        // failing. Attrs holds only s here, so index 1 is past its end.
        const Tpf_Param p(false, u'-', u':', {u"prog"_s, u"one"_s, u"-s:v"_s});
        QCOMPARE(p.Params_Get(-1), QString());
        QCOMPARE(p.Params_Get(p.Params_Count()), QString());
        QCOMPARE(p.Params_Get(0), u"one"_s);
        QVERIFY(p.Attrs.GetByInd(1).ID.isEmpty());
        QVERIFY(p.Attrs.GetByInd(-1).Wart.isEmpty());
    }

    void caseSensitivity()
    {
        Tpf_ParamAttrs sensitive(true);
        sensitive.Dodaj(u"Web"_s, u"1"_s);
        sensitive.Dodaj(u"WEB"_s, u"2"_s);
        QCOMPARE(sensitive.Count(), 2);
        QVERIFY(!sensitive.Jest(u"web"_s));

        Tpf_ParamAttrs insensitive;
        // A default-constructed list ignores case.
        QVERIFY(!insensitive.CaseSensitive());
        insensitive.Dodaj(u"Web"_s, u"1"_s);
        insensitive.Dodaj(u"wEB"_s, u"2"_s);
        // The second Dodaj replaces the first entry in place: the ID takes the new spelling, and
        // Find still reports index 0 for a third spelling.
        QCOMPARE(insensitive.Count(), 1);
        QCOMPARE(insensitive.GetByInd(0).ID, u"wEB"_s);
        QCOMPARE(insensitive.Find(u"WEB"_s), 0);
    }

    void deleteMovesFollowingUp()
    {
        Tpf_ParamAttrs attrs;
        attrs.Dodaj(u"a"_s, {});
        attrs.Dodaj(u"b"_s, {});
        attrs.Dodaj(u"c"_s, {});
        // Deleting by name ignores case, so B removes b and c moves up to index 1.
        attrs.Delete(u"B"_s);
        QCOMPARE(attrs.GetByInd(1).ID, u"c"_s);
        // An index past the end and an unknown name are both ignored without error.
        attrs.Delete(7);
        attrs.Delete(u"missing"_s);
        QCOMPARE(attrs.Count(), 2);
        attrs.Delete(0);
        QCOMPARE(attrs.GetByInd(0).ID, u"c"_s);
        attrs.Clear();
        QCOMPARE(attrs.Count(), 0);
    }
};

PELMORA_TEST(TestCmdParams)
#include "tst_cmdparams.moc"
