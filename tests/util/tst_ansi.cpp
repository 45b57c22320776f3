// SPDX-License-Identifier: MIT
#include <QTest>

#include "util/ansi.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

class TestAnsi final : public QObject
{
    Q_OBJECT

private slots:
    void polishLetters()
    {
        const QString polish = u"ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_s;
        const QByteArray bytes = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
        QCOMPARE(NaAnsi(polish), bytes);
        QCOMPARE(ZAnsi(bytes), polish);
    }

    void everyDefinedByteRoundTrips()
    {
        for (int b = 0; b < 256; ++b) {
            const QByteArray one(1, static_cast<char>(b));
            const QString text = ZAnsi(one);
            QCOMPARE(text.size(), 1);
            // Bytes that decode to U+FFFD have no character to go back to, so only the other bytes
            // must survive the round trip unchanged.
            if (text.at(0) != QChar(0xFFFD))
                QCOMPARE(NaAnsi(text), one);
        }
        QCOMPARE(ZAnsi("\x81\x83\x88\x90\x98"), QString(5, QChar(0xFFFD)));
        QCOMPARE(ZAnsi("\x80"), u"€"_s);
    }

    void missingCharactersBecomeQuestionMarks()
    {
        QCOMPARE(NaAnsi(u"a€ж中\U0001F600ß"_s), QByteArray("a\x80??\?\?\xDF"));
    }
};

PELMORA_TEST(TestAnsi)
#include "tst_ansi.moc"
