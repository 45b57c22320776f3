// SPDX-License-Identifier: MIT
#include <thread>
#include <vector>

#include <QFontDatabase>
#include <QTest>

#include "gui/czcionki.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

class TestCzcionki : public QObject
{
    Q_OBJECT

private slots:
    // The program looks families up ahead on a second thread while the window asks on the main
    // one: every asker, whichever comes first or waits for the other, gets the same installed
    // family, and a missing one is replaced by the free family of its kind.
    void rodzinaZWieluWatkow()
    {
        const QStringList rodziny{kTahoma, kCourierNew, u"Brak Takiej Rodziny Mono"_s, u"Brak Takiej Rodziny"_s};
        std::vector<QStringList> wyniki(6);
        {
            std::vector<std::jthread> watki;
            for (QStringList &wynik : wyniki)
                watki.emplace_back([&rodziny, &wynik] {
                    for (const QString &r : rodziny)
                        wynik.append(RodzinaCzcionki(r));
                });
        }
        const QStringList naGlownym{RodzinaCzcionki(kTahoma), RodzinaCzcionki(kCourierNew),
                                    RodzinaCzcionki(u"Brak Takiej Rodziny Mono"_s),
                                    RodzinaCzcionki(u"Brak Takiej Rodziny"_s)};
        for (const QStringList &wynik : wyniki)
            QCOMPARE(wynik, naGlownym);
        for (const QString &r : naGlownym)
            if (r.startsWith(u"DejaVu"_s) || r == kTahoma || r == kCourierNew)
                QVERIFY2(QFontDatabase::hasFamily(r), qPrintable(r));
        if (!QFontDatabase::hasFamily(kCourierNew) && QFontDatabase::hasFamily(u"DejaVu Sans Mono"_s))
            QCOMPARE(naGlownym.at(1), u"DejaVu Sans Mono"_s);
        if (QFontDatabase::hasFamily(u"DejaVu Sans Mono"_s))
            QCOMPARE(naGlownym.at(2), u"DejaVu Sans Mono"_s);
        if (QFontDatabase::hasFamily(u"DejaVu Sans"_s))
            QCOMPARE(naGlownym.at(3), u"DejaVu Sans"_s);
    }
};

PELMORA_TEST(TestCzcionki)
#include "tst_czcionki.moc"
