// SPDX-License-Identifier: MIT
#include <QTest>

#include "ewus/totp.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

// TestTotp checks totpCode against fixed time and code pairs for one 20-byte key, and checks which
// texts base32Decode accepts; PELMORA_TEST registers it with the shared runner.
class TestTotp final : public QObject
{
    Q_OBJECT

private slots:
    // RFC 6238, appendix B, SHA-1 column: the key is the ASCII text "12345678901234567890".
    void rfcVectors_data()
    {
        // Times are in seconds, and qint64 is needed because the last row, 20000000000, does not
        // fit in 32 bits.
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("code");
        QTest::newRow("59") << qint64(59) << u"94287082"_s;
        QTest::newRow("1111111109") << qint64(1111111109) << u"07081804"_s;
        QTest::newRow("1111111111") << qint64(1111111111) << u"14050471"_s;
        QTest::newRow("1234567890") << qint64(1234567890) << u"89005924"_s;
        QTest::newRow("2000000000") << qint64(2000000000) << u"69279037"_s;
        QTest::newRow("20000000000") << qint64(20000000000) << u"65353130"_s;
    }

    void rfcVectors()
    {
        QFETCH(qint64, time);
        QFETCH(QString, code);
        // The key goes in as base32 and is decoded first, so each row tests base32Decode and
        // totpCode together; 32 base32 characters carry 32 × 5 = 160 bits, which is the 20 bytes
        // compared next.
        const auto key = base32Decode(u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s);
        QVERIFY(key);
        QCOMPARE(*key, QByteArray("12345678901234567890"));
        // The third argument is the digit count; the call below leaves it out and gets six digits.
        QCOMPARE(totpCode(*key, time, 8), code);
        // Six digits are the last six of the same truncation.
        QCOMPARE(totpCode(*key, time), code.right(6));
    }

    void sameStepSameCode()
    {
        const QByteArray key("12345678901234567890");
        // The test assumes 30-second steps: 60 and 89 both fall in step 2 (60/30 = 2, 89/30 =
        // 2.97), while 90 starts step 3 and so must give a different code.
        QCOMPARE(totpCode(key, 60), totpCode(key, 89));
        QVERIFY(totpCode(key, 89) != totpCode(key, 90));
    }

    void base32_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        // In rows with valid false the bytes column is never read.
        QTest::newRow("RFC 4648 foobar") << u"MZXW6YTBOI======"_s << true << QByteArray("foobar");
        // Case, spaces and hyphens are ignored and the trailing padding may be left out; this row
        // decodes to the same six bytes as the padded one above.
        QTest::newRow("lower case, groups") << u"mzxw 6ytb-oi"_s << true << QByteArray("foobar");
        QTest::newRow("empty") << QString() << false << QByteArray();
        QTest::newRow("spaces only") << u"   "_s << false << QByteArray();
        // 1 and 8 lie outside the base32 alphabet (A–Z, 2–7), so this row fails even though its
        // length would decode.
        QTest::newRow("digit 1") << u"MZXW1YTB"_s << false << QByteArray();
        QTest::newRow("digit 8") << u"MZXW8YTB"_s << false << QByteArray();
        QTest::newRow("Polish letter") << u"MZXWĄYTB"_s << false << QByteArray();
        // Once padding starts, only padding may follow.
        QTest::newRow("data after padding") << u"MY======MY"_s << false << QByteArray();
        // One character gives 5 bits, which is less than a byte, so it is rejected rather than
        // decoded to an empty array.
        QTest::newRow("one character, no byte") << u"M"_s << false << QByteArray();
    }

    void base32()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const auto decoded = base32Decode(text);
        // Presence is checked before the value, so an unexpected failure is reported without
        // dereferencing an empty optional.
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(*decoded, bytes);
    }
};

PELMORA_TEST(TestTotp)
#include "tst_totp.moc"
