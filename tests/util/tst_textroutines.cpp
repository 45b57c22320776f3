// SPDX-License-Identifier: MIT
#include <QLocale>
#include <QTest>

#include "util/textroutines.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

class TestTextRoutines final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, after the last test function, and restores the C default. A failing sizeText row
    // returns before its own reset and would otherwise leave Polish formatting in place.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("polish");

        constexpr qint64 KB = 1024;
        constexpr qint64 MB = 1024 * KB;
        constexpr qint64 GB = 1024 * MB;
        QTest::newRow("zero") << qint64(0) << u"0 b"_s;
        QTest::newRow("1023 b") << qint64(1023) << u"1023 b"_s;
        QTest::newRow("1 KB") << KB << u"1 KB"_s;
        // MB - 1 is 1023.999 KB, and the KB figure is cut, not rounded up to 1024.
        QTest::newRow("KB has no fraction") << (MB - 1) << u"1023 KB"_s;
        QTest::newRow("1 MB exact") << MB << u"1 MB"_s;
        QTest::newRow("1.5 MB") << qint64(1572864) << u"1,50 MB"_s;
        QTest::newRow("leading zero") << (MB + 10 * KB) << u"1,01 MB"_s;
        // 1 MB + 128 KB is exactly 1.125 MB and ends at 1.12, while 1.375 MB in the next row ends
        // at 1.38, so ties go to the even hundredth.
        QTest::newRow("half to even, down") << (MB + 128 * KB) << u"1,12 MB"_s;
        QTest::newRow("half to even, up") << (MB + 384 * KB) << u"1,38 MB"_s;
        // 1 MB + 5 KB is about 1.0049 MB, which rounds to 1.00 and is printed without decimals.
        QTest::newRow("below a hundredth") << (MB + 5 * KB) << u"1 MB"_s;
        // 1019 KB is about 0.995 MB, so 1.995 rounds to 2.00 and prints as 2 MB. In the next row,
        // about 1023.995 MB likewise carries over to 1 GB.
        QTest::newRow("carry into MB") << (MB + 1019 * KB) << u"2 MB"_s;
        QTest::newRow("carry into GB") << (1023 * MB + 1019 * KB) << u"1 GB"_s;
        QTest::newRow("1 GB") << GB << u"1 GB"_s;
        QTest::newRow("1.25 GB") << (GB + 256 * MB) << u"1,25 GB"_s;
        // 1023 KB is under a thousandth of a GB, far below the last decimal shown.
        QTest::newRow("GB ignores KB") << (GB + 1023 * KB) << u"1 GB"_s;
        // No thousands separator appears, even in the Polish locale.
        QTest::newRow("large") << (5000 * GB + 512 * MB) << u"5000,50 GB"_s;
    }

    void sizeText()
    {
        QFETCH(qint64, size);
        QFETCH(QString, polish);
        // Each row runs under the Polish and then the C locale. The only difference expected is a
        // decimal comma against a point.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        QCOMPARE(RozmiarPlikuTekst(size), polish);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(RozmiarPlikuTekst(size), QString(polish).replace(u',', u'.'));
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        // An empty text gives no items, but a lone separator gives two empty ones.
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("no separator") << u"abc"_s << QStringList{u"abc"_s};
        QTest::newRow("trailing empty item") << u"a;b;"_s << QStringList{u"a"_s, u"b"_s, u""_s};
        QTest::newRow("separator only") << u";"_s << QStringList{u""_s, u""_s};
        QTest::newRow("inner empty") << u"a;;b"_s << QStringList{u"a"_s, u""_s, u"b"_s};
    }

    void split()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(PodzielTekst(text, u';'), items);
    }

    void pad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("fill");
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("left");
        QTest::addColumn<QString>("expected");
        QTest::newRow("left") << u"7"_s << QChar(u'0') << 3 << true << u"007"_s;
        QTest::newRow("right") << u"ab"_s << QChar(u' ') << 4 << false << u"ab  "_s;
        QTest::newRow("long enough") << u"abcd"_s << QChar(u'0') << 2 << true << u"abcd"_s;
        // A null fill character leaves the text as it is, as do a length below the text's size and
        // a negative length.
        QTest::newRow("fill zero") << u"7"_s << QChar() << 5 << true << u"7"_s;
        QTest::newRow("negative length") << u"7"_s << QChar(u'x') << -3 << true << u"7"_s;
    }

    void pad()
    {
        QFETCH(QString, text);
        QFETCH(QChar, fill);
        QFETCH(int, length);
        QFETCH(bool, left);
        QFETCH(QString, expected);
        QCOMPARE(UzupelnijTekst(text, fill, length, left), expected);
    }

    void separators()
    {
        QString path;
        // An empty path stays empty, and a second call adds no further slash.
        DodajUkosnik(path);
        QCOMPARE(path, QString());
        path = u"/tmp/a"_s;
        DodajUkosnik(path);
        DodajUkosnik(path);
        QCOMPARE(path, u"/tmp/a/"_s);
        // Unlike DodajUkosnik, ZUkosnikiem turns an empty path into a lone slash.
        QCOMPARE(ZUkosnikiem(QString()), u"/"_s);
        QCOMPARE(ZUkosnikiem(u"x"_s), u"x/"_s);
        QCOMPARE(ZUkosnikiem(u"x/"_s), u"x/"_s);
    }
};

PELMORA_TEST(TestTextRoutines)
#include "tst_textroutines.moc"
