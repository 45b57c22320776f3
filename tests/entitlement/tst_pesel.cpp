// SPDX-License-Identifier: MIT
#include <QTest>

#include "entitlement/pesel.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Completes ten digits with their check digit, so date cases need no hand arithmetic.
QString withCheckDigit(const QString &ten)
{
    // The weights repeat 1, 3, 7, 9 over the first ten digits.
    static constexpr int weights[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    int sum = 0;
    // Each digit is its code unit minus '0', so the input must be ten ASCII digits.
    for (int i = 0; i < 10; ++i)
        sum += (ten.at(i).unicode() - u'0') * weights[i];
    // The check digit is (10 - sum mod 10) mod 10. For "4405140135" the weighted sum is
    // 4+12+0+45+1+12+0+9+3+15 = 101, giving 9 and "44051401359"; for "4405140109" the sum is 110,
    // and the outer mod turns 10 into 0.
    return ten + QChar(u'0' + (10 - sum % 10) % 10);
}

} // namespace

class TestPesel final : public QObject
{
    Q_OBJECT

private slots:
    void info_data()
    {
        QTest::addColumn<QString>("pesel");
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("ok");

        // One shared message covers wrong characters and impossible dates alike.
        const QString bad = u"Pesel nieprawidłowy!"_s;
        // Empty input is not an error: it yields a prompt with ok true.
        QTest::newRow("empty prompts") << QString() << u"Podaj pesel."_s << true;
        // The length messages report the actual length against the 11 required.
        QTest::newRow("one char") << u"4"_s << u"Pesel za krótki: 1 (wymagane 11 znaków)"_s << false;
        QTest::newRow("ten digits") << u"4405140135"_s << u"Pesel za krótki: 10 (wymagane 11 znaków)"_s << false;
        QTest::newRow("twelve digits") << u"440514013590"_s << u"Pesel za długi: 12 (wymagane 11 znaków)"_s << false;
        QTest::newRow("1000 chars") << QString(1000, u'9') << u"Pesel za długi: 1000 (wymagane 11 znaków)"_s << false;
        QTest::newRow("letter") << u"4405140135a"_s << bad << false;
        QTest::newRow("space") << u"44051 01359"_s << bad << false;
        // Only ASCII 0-9 count as digits; other Unicode digits are rejected.
        QTest::newRow("arabic-indic digit") << u"4405140135\u0669"_s << bad << false;
        // A non-BMP character is two UTF-16 code units, as the length counts them.
        QTest::newRow("non-BMP in 11 units") << u"440514013\U0001F600"_s << bad << false;
        // Here the length check wins: twelve code units are reported as too long before the
        // characters are looked at.
        QTest::newRow("non-BMP in 12 units")
            << u"4405140135\U0001F600"_s << u"Pesel za długi: 12 (wymagane 11 znaków)"_s << false;
        // These rows get a correct check digit, so they fail only on the date.
        QTest::newRow("month 00") << withCheckDigit(u"4400140135"_s) << bad << false;
        QTest::newRow("month 13") << withCheckDigit(u"4413140135"_s) << bad << false;
        // Months 20 and 40 are the zero month of the 2000s and 2100s ranges and are rejected like
        // month 00.
        QTest::newRow("month 20") << withCheckDigit(u"4420140135"_s) << bad << false;
        QTest::newRow("month 33") << withCheckDigit(u"4433140135"_s) << bad << false;
        QTest::newRow("month 40") << withCheckDigit(u"4440140135"_s) << bad << false;
        QTest::newRow("month 93") << withCheckDigit(u"4493140135"_s) << bad << false;
        QTest::newRow("31 April") << withCheckDigit(u"4404310135"_s) << bad << false;
        QTest::newRow("day 00") << withCheckDigit(u"4405000135"_s) << bad << false;
        // The last digit 8 differs from the correct 9, so the date passes and only the check
        // fails, with its own message.
        QTest::newRow("wrong check digit") << u"44051401358"_s << u"Zła suma kontrolna!"_s << false;
        // The tenth digit 5 is odd, giving M; in "valid woman" the tenth digit 8 is even, giving
        // K.
        QTest::newRow("valid man") << u"44051401359"_s << u"Pesel OK; data ur: 14.05.1944; płeć: M"_s << true;
        QTest::newRow("check digit 0") << u"44051401090"_s << u"Pesel OK; data ur: 14.05.1944; płeć: M"_s << true;
        QTest::newRow("valid woman") << withCheckDigit(u"0321140108"_s) << u"Pesel OK; data ur: 14.01.2003; płeć: K"_s
                                     << true;
        // Centuries: month tens digit 0-1, 2-3, 4-5, 6-7, 8-9.
        QTest::newRow("1900s") << withCheckDigit(u"9912310111"_s) << u"Pesel OK; data ur: 31.12.1999; płeć: M"_s
                               << true;
        QTest::newRow("2000s Jan") << withCheckDigit(u"0321140101"_s) << u"Pesel OK; data ur: 14.01.2003; płeć: M"_s
                                   << true;
        QTest::newRow("2000s Dec") << withCheckDigit(u"0332140101"_s) << u"Pesel OK; data ur: 14.12.2003; płeć: M"_s
                                   << true;
        // Month 41: the tens digit 4 falls in the 4-5 pair, so the year is 2103 and the month is
        // 1.
        QTest::newRow("2100s") << withCheckDigit(u"0341140101"_s) << u"Pesel OK; data ur: 14.01.2103; płeć: M"_s
                               << true;
        // Month 72: the tens digit 7 falls in the 6-7 pair, so the year is 2203 and the month is
        // 12.
        QTest::newRow("2200s") << withCheckDigit(u"0372140101"_s) << u"Pesel OK; data ur: 14.12.2203; płeć: M"_s
                               << true;
        // Month 81: the tens digit 8 falls in the 8-9 pair, so the year is 1803 and the month is
        // 1.
        QTest::newRow("1800s") << withCheckDigit(u"0381140101"_s) << u"Pesel OK; data ur: 14.01.1803; płeć: M"_s
                               << true;
        QTest::newRow("1800s Dec") << withCheckDigit(u"0392140101"_s) << u"Pesel OK; data ur: 14.12.1803; płeć: M"_s
                                   << true;
        // Leap years: 1900 and 2100 are not, 2000 and 2004 are.
        QTest::newRow("29 Feb 1900") << withCheckDigit(u"0002290101"_s) << bad << false;
        QTest::newRow("29 Feb 2000") << withCheckDigit(u"0022290101"_s) << u"Pesel OK; data ur: 29.02.2000; płeć: M"_s
                                     << true;
        QTest::newRow("29 Feb 2100") << withCheckDigit(u"0042290101"_s) << bad << false;
        QTest::newRow("29 Feb 2004") << withCheckDigit(u"0422290101"_s) << u"Pesel OK; data ur: 29.02.2004; płeć: M"_s
                                     << true;
        QTest::newRow("29 Feb 2003") << withCheckDigit(u"0322290101"_s) << bad << false;
    }

    void info()
    {
        QFETCH(QString, pesel);
        QFETCH(QString, info);
        QFETCH(bool, ok);
        // The outputs are preset to a stale text and the opposite flag, so the test fails if
        // Pesel_PodajInfo leaves either unwritten.
        QString gotInfo = u"stale"_s;
        bool gotOk = !ok;
        Pesel_PodajInfo(pesel, gotInfo, gotOk);
        QCOMPARE(gotInfo, info);
        QCOMPARE(gotOk, ok);
    }

    void decodeAsksOnlyForWhatItNeeds()
    {
        // Day 00 and 99: only the date check looks at the day.
        for (const QString &pesel : {withCheckDigit(u"4405000135"_s), withCheckDigit(u"4405990135"_s)}) {
            bool kobieta = true;
            // With nullptr for the date the day is not checked, so days 00 and 99 still decode,
            // and the odd tenth digit 5 gives a man.
            QVERIFY(Pesel_Dekoduj(pesel, nullptr, &kobieta));
            QVERIFY(!kobieta);
            QDate date;
            // Asking for the date makes the same numbers fail.
            QVERIFY(!Pesel_Dekoduj(pesel, &date));
        }
        bool kobieta = false;
        // The tenth digit 2 is even, so kobieta is set true.
        QVERIFY(Pesel_Dekoduj(u"44059901324"_s, nullptr, &kobieta));
        QVERIFY(kobieta);

        // The check digit never changes the result.
        bool sumaOK = true;
        // The result stays true with a wrong check digit; only sumaOK reports it.
        QVERIFY(Pesel_Dekoduj(u"44051401358"_s, nullptr, nullptr, &sumaOK));
        QVERIFY(!sumaOK);
        QVERIFY(Pesel_Dekoduj(u"44051401359"_s, nullptr, nullptr, &sumaOK));
        QVERIFY(sumaOK);

        // Month is always checked.
        QVERIFY(!Pesel_Dekoduj(u"44131401359"_s, nullptr, &kobieta));
        QVERIFY(!Pesel_Dekoduj(QString(), nullptr, &kobieta));
    }
};

PELMORA_TEST(TestPesel)
#include "tst_pesel.moc"
