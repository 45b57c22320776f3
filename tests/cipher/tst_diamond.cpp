// SPDX-License-Identifier: MIT
#include <QRandomGenerator>
#include <QTest>

#include "cipher/diamond.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Precondition: the hex text decodes to at most 16 bytes, because the copy writes from the block's
// start with no bound of its own. Shorter input leaves the remaining bytes zero.
TCipherBlock blockFromHex(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    TCipherBlock block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

QByteArray toBytes(const TCipherBlock &block)
{
    // Wraps the raw block bytes in a QByteArray so results can be compared as hex text.
    return QByteArray(reinterpret_cast<const char *>(block.data()), static_cast<qsizetype>(block.size()));
}

// Deterministic for each seed, so every data row gets the same input on every run.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &ch : bytes)
        ch = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Uses a fresh cipher each time, so every result starts from the state SetKey leaves and not from
// earlier calls. The by-value copy is encrypted in place and returned.
QByteArray encrypted(QByteArrayView key, QByteArray data)
{
    TDiamond cipher;
    cipher.SetKey(key);
    cipher.CFBEncrypt(data.size(), data);
    return data;
}

} // namespace

class TestDiamond final : public QObject
{
    Q_OBJECT

private slots:
    void crc32()
    {
        // Spot-checks two entries of the lookup table against fixed values, then runs the
        // reflected CRC-32 over the digit string: start at all ones, update once per byte, invert
        // at the end.
        QCOMPARE(Crc32Table()[1], 0x77073096U);
        QCOMPARE(Crc32Table()[255], 0x2D02EF8DU);
        std::uint32_t crc = 0xFFFFFFFFU;
        // The _ba literal holds nine bytes without a terminating zero, so exactly the digits are
        // fed in.
        for (const char ch : "123456789"_ba)
            crc = Crc32Update(crc, static_cast<std::uint8_t>(ch));
        QCOMPARE(~crc, 0xCBF43926U);
    }

    // Vectors worked out independently from the algorithm's description.
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("encryptedZero");
        QTest::addColumn<QByteArray>("encryptedCounting");
        // The keys are ten bytes, empty and a single byte. Each row checks the all-zero block and
        // the block counting 00 to 0f.
        QTest::newRow("configuration key") << "30918wbmfr"_ba
                                           << "6a3d76a72495e2a2667f33fc12ff37bf"_ba
                                           << "456b67e0b853a1293a967a06ed804e8e"_ba;
        QTest::newRow("empty key") << QByteArray() << "bd8a2d901a802960321bba6eed523aa9"_ba
                                   << "5fffcba77f1ff3f693e431901a571807"_ba;
        QTest::newRow("one byte") << "a"_ba
                                  << "33e9fdcf100f639a4e88e19da2c0a2b7"_ba
                                  << "6c719d8f5c0528ba71f038bab4f43036"_ba;
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, encryptedZero);
        QFETCH(QByteArray, encryptedCounting);
        TDiamond cipher;
        cipher.SetKey(key);
        // EncryptBlock is called directly, outside any CFB stream state.
        QCOMPARE(toBytes(cipher.EncryptBlock(TCipherBlock{})).toHex(), encryptedZero);
        QCOMPARE(toBytes(cipher.EncryptBlock(blockFromHex("000102030405060708090a0b0c0d0e0f"))).toHex(),
                 encryptedCounting);
    }

    void streamKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("xml text") << "30918wbmfr"_ba
                                  << "<?xml version=\"1.0\"?>hello world 123"_ba
                                  << "56020eca48b594c7140c5a937cc2158e3d8359c3ead7df2290221701b960557add08eb48"_ba;
        // The key contains bytes above 0x7F and is passed as raw bytes.
        QTest::newRow("windows-1250 key") << "za\xBF\xF3\xB3\xE6"_ba
                                          << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f10111213141516171"
                                                                 "8191a1b1c1d1e1f20")
                                          << "068be3627601ebb12e368582a196aeeadd816cae74f45d1c3d9d07c93aae9b677a"_ba;
    }

    void streamKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        QCOMPARE(encrypted(key, plain).toHex(), cipher);
    }

    void roundTripWithSeparateObjects_data()
    {
        QTest::addColumn<int>("length");
        // Zero, one, one short of a block, exactly one block, one past it, and a many-block length
        // together cover partial and whole 16-byte blocks.
        for (const int length : {0, 1, 15, 16, 17, 4099})
            QTest::addRow("%d bytes", length) << length;
    }

    void roundTripWithSeparateObjects()
    {
        QFETCH(int, length);
        const QByteArray plain = randomBytes(length, static_cast<quint32>(length));
        QByteArray data = encrypted("klucz", plain);
        QCOMPARE(data.size(), plain.size());
        // Zero length has nothing to change, so only non-empty data is required to differ.
        if (length > 0)
            QVERIFY(data != plain);
        TDiamond decryptor;
        decryptor.SetKey("klucz");
        // A separate decryptor with the same key must restore the plain text, so the stream
        // depends only on the key and the data, not on the object that encrypted it.
        decryptor.CFBDecrypt(data.size(), data);
        QCOMPARE(data, plain);
    }

    void emptyKeyActsAsZeroByte()
    {
        TDiamond empty;
        // The empty key is expected to act as one zero byte: the same tables, the same Key() and
        // the same stream output.
        empty.SetKey({});
        TDiamond zero;
        zero.SetKey(QByteArray(1, '\0'));
        QVERIFY(empty.SBox() == zero.SBox());
        QVERIFY(empty.InverseSBox() == zero.InverseSBox());
        QCOMPARE(empty.Key(), QByteArray(1, '\0'));
        QCOMPARE(zero.Key(), QByteArray(1, '\0'));
        const QByteArray plain = randomBytes(100, 7);
        QCOMPARE(encrypted({}, plain), encrypted(QByteArray(1, '\0'), plain));
    }

    void lastKeyByteChangesFirstBlock()
    {
        const QByteArray plain(16, 'x');
        // The keys differ only in their last byte, and the very first 16-byte block must already
        // change.
        QVERIFY(encrypted("30918wbmfr", plain) != encrypted("30918wbmfs", plain));
    }

    void plaintextFeedbackPattern()
    {
        QByteArray a = randomBytes(48, 1);
        QByteArray b = a;
        // Flipping bit 0 of byte 0 changes only ca[0] in the first block, since its keystream
        // comes from the starting state. The second block's keystream comes from the first plain
        // block, so all 16 bytes change. The third block's keystream comes from the unchanged
        // second plain block, so it matches again.
        b[0] = static_cast<char>(b[0] ^ 0x01);
        const QByteArray ca = encrypted("k", a);
        const QByteArray cb = encrypted("k", b);
        QVERIFY(ca[0] != cb[0]);
        QCOMPARE(ca.mid(1, 15), cb.mid(1, 15));
        QVERIFY(ca.mid(16, 16) != cb.mid(16, 16));
        QCOMPARE(ca.mid(32), cb.mid(32));

        QByteArray c = a;
        // Flipping the top bit of the last byte can change only that byte, because no later block
        // uses it.
        c[47] = static_cast<char>(c[47] ^ 0x80);
        const QByteArray cc = encrypted("k", c);
        QCOMPARE(cc.left(47), ca.left(47));
        QVERIFY(cc[47] != ca[47]);
    }

    void stateCarriesOverCalls()
    {
        const QByteArray plain = randomBytes(20, 20);
        QByteArray pieces = plain;
        TDiamond cipher;
        cipher.SetKey("key");
        // Encrypting 7 bytes and then 13 must equal one 20-byte pass, so the position within a
        // block and the feedback carry over between calls.
        cipher.CFBEncrypt(7, std::span<char>(pieces.data(), 7));
        cipher.CFBEncrypt(13, std::span<char>(pieces.data() + 7, 13));
        QCOMPARE(pieces, encrypted("key", plain));
    }

    void countIsLimited()
    {
        TDiamond cipher;
        cipher.SetKey("key");
        QByteArray data("abcdef");
        // A count of zero or below leaves the data untouched.
        cipher.CFBEncrypt(0, data);
        cipher.CFBEncrypt(-5, data);
        QCOMPARE(data, "abcdef"_ba);
        // Count 3 encrypts only the first three bytes and leaves the rest plain.
        cipher.CFBEncrypt(3, data);
        QCOMPARE(data.mid(3), "def"_ba);
        QCOMPARE(data.left(3), encrypted("key", "abc").left(3));
        QByteArray whole("abcdef");
        TDiamond other;
        other.SetKey("key");
        // A count above the span length is capped at the span: all six bytes, and nothing past
        // them.
        other.CFBEncrypt(1000, whole);
        QCOMPARE(whole, encrypted("key", "abcdef"));
    }

    void cfbStartUsesTheBlock()
    {
        TDiamond cipher;
        cipher.SetKey("key");
        const TCipherBlock iv = blockFromHex("00112233445566778899aabbccddeeff");
        // After CFBStart(iv) the first keystream block is EncryptBlock(iv), so encrypting zeros
        // yields exactly that block.
        cipher.CFBStart(iv);
        QByteArray zeros(16, '\0');
        cipher.CFBEncrypt(zeros.size(), zeros);
        QCOMPARE(zeros, toBytes(cipher.EncryptBlock(iv)));
    }

    void tablesArePermutationsAndBlocksInvert()
    {
        TDiamond cipher;
        cipher.SetKey("30918wbmfr");
        const TSBox &s = cipher.SBox();
        const TSBox &si = cipher.InverseSBox();
        // The table holds 160 sub-tables of 256 entries back to back. Each must be a permutation,
        // and the inverse must map every output back to its input within the same sub-table.
        for (int table = 0; table < 160; ++table) {
            std::array<bool, 256> seen{};
            for (int v = 0; v < 256; ++v) {
                const std::uint8_t out = s[table * 256 + v];
                QVERIFY2(!seen[out], qPrintable(u"table %1 repeats %2"_s.arg(table).arg(out)));
                seen[out] = true;
                QCOMPARE(si[table * 256 + out], static_cast<std::uint8_t>(v));
            }
        }
        // Fifty seeded random blocks must survive an EncryptBlock then DecryptBlock round trip.
        for (quint32 seed = 0; seed < 50; ++seed) {
            TCipherBlock block{};
            const QByteArray bytes = randomBytes(16, seed);
            std::copy(bytes.begin(), bytes.end(), block.begin());
            QVERIFY(cipher.DecryptBlock(cipher.EncryptBlock(block)) == block);
        }
    }

    void keyPropertyAndBurn()
    {
        TDiamond cipher;
        cipher.SetKey("secret");
        QCOMPARE(cipher.Key(), "secret"_ba);
        // Burn is expected to clear the key and both tables to zeros. A later SetKey must then
        // behave exactly like a fresh object.
        cipher.Burn();
        QCOMPARE(cipher.Key(), QByteArray());
        QVERIFY(cipher.SBox() == TSBox{});
        QVERIFY(cipher.InverseSBox() == TSBox{});
        cipher.SetKey("secret");
        const QByteArray plain = randomBytes(40, 3);
        QByteArray data = plain;
        cipher.CFBEncrypt(data.size(), data);
        QCOMPARE(data, encrypted("secret", plain));
    }

    void ansiStringRoundTrip_data()
    {
        QTest::addColumn<int>("length");
        for (const int length : {0, 1, 15, 16, 17, 1000})
            QTest::addRow("%d bytes", length) << length;
    }

    void ansiStringRoundTrip()
    {
        QFETCH(int, length);
        TDiamond cipher;
        cipher.SetKey("key");
        const QByteArray plain = randomBytes(length, 99);
        const QByteArray sealed = cipher.EncryptAnsiString(plain);
        // The padded text always grows by 1 to 16 bytes, and one more block is added. For example,
        // 16 bytes give 32 + 16 = 48, 15 give 16 + 16 = 32, and 0 give 32.
        QCOMPARE(sealed.size(), (length / 16 + 1) * 16 + 16);
        TDiamond other;
        other.SetKey("key");
        QCOMPARE(other.DecryptAnsiString(sealed), plain);
    }

    void ansiStringRejectsMalformed()
    {
        TDiamond cipher;
        cipher.SetKey("key");
        // Sixteen bytes hold no data block, and 33 is not a multiple of 16, so both are rejected
        // with an empty result.
        QCOMPARE(cipher.DecryptAnsiString(QByteArray(16, 'a')), QByteArray());
        QCOMPARE(cipher.DecryptAnsiString(QByteArray(33, 'a')), QByteArray());
        // A last block whose plain text ends with pad 0 or above 16.
        TCipherBlock chain = cipher.EncryptBlock(TCipherBlock{});
        for (const std::uint8_t pad : {std::uint8_t{0}, std::uint8_t{17}}) {
            TCipherBlock plain{};
            plain[15] = pad;
            TCipherBlock block{};
            for (int i = 0; i < 16; ++i)
                block[i] = plain[i] ^ chain[i];
            const QByteArray text = QByteArray(16, '\0') + toBytes(cipher.EncryptBlock(block));
            QCOMPARE(cipher.DecryptAnsiString(text), QByteArray());
        }
    }

    void printableEncoding()
    {
        // Every encoding ends in a single '.', even for empty input.
        QCOMPARE(TDiamond::Base64Encode({}), "."_ba);
        QCOMPARE(TDiamond::Base64Encode("\xC1"_ba), "wB."_ba);
        QCOMPARE(TDiamond::Base64Decode("wB.AAAA"_ba), "\xC1"_ba);
        for (const int length : {1, 2, 3, 4, 5, 6, 255}) {
            const QByteArray bytes = randomBytes(length, static_cast<quint32>(length));
            const QByteArray text = TDiamond::Base64Encode(bytes);
            QCOMPARE(text.indexOf('.'), text.size() - 1);
            // The length adds one character for each started group of three bytes, plus the
            // terminator. For example, 4 bytes give 4 + 2 + 1 = 7.
            QCOMPARE(text.size(), length + (length + 2) / 3 + 1);
            for (const char ch : text)
                QVERIFY(ch > ' ' && ch < 127);
            QCOMPARE(TDiamond::Base64Decode(text), bytes);
            // Decoding also accepts the text without its terminator.
            QCOMPARE(TDiamond::Base64Decode(text.chopped(1)), bytes);
        }
    }
};

PELMORA_TEST(TestDiamond)
#include "tst_diamond.moc"
