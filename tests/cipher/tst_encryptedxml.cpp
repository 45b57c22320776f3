// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cipher/diamond.h"
#include "cipher/encryptedxml.h"
#include "testfiles.h"
#include "testrunner.h"
#include "xml/xmldocument.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// The document mixes characters that need escaping, non-ASCII text, an integer value and fifty
// entries, so the output spans many cipher blocks.
void fillDocument(TqxXML &document)
{
    TqxXMLNode *root = document.Append(u"Ustawienia"_s);
    root->Append(u"Nazwa"_s, u"Gabinet <Łódź> & \"Zdrowie\""_s);
    root->Append(u"Liczba"_s, qint64(42));
    TqxXMLNode *list = root->Append(u"Lista"_s);
    for (int i = 0; i < 50; ++i)
        list->Append(u"Pozycja"_s, u"wartość %1"_s.arg(i));
}

// Serialises into memory to get the exact plain bytes the encrypted file must hold.
QByteArray plainBytes(TqxXML &document)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    document.SaveToStream(buffer, false);
    return buffer.data();
}

} // namespace

class TestEncryptedXml final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void streamRoutines()
    {
        // An empty stream must stay empty, with its position at zero.
        QBuffer empty;
        empty.open(QIODevice::ReadWrite);
        SzyfrujStrumien(empty, "k");
        QCOMPARE(empty.size(), 0);
        QCOMPARE(empty.pos(), 0);

        const QByteArray plain = "some bytes of a settings file"_ba;
        QBuffer stream;
        stream.setData(plain);
        stream.open(QIODevice::ReadWrite);
        // SzyfrujStrumien rewrites the stream in place: the size is unchanged and the position is
        // left at the end. OdszyfrujStrumien with the same key still restores every byte from that
        // position.
        SzyfrujStrumien(stream, "k");
        QCOMPARE(stream.size(), plain.size());
        QCOMPARE(stream.pos(), plain.size());
        QVERIFY(stream.data() != plain);
        OdszyfrujStrumien(stream, "k");
        QCOMPARE(stream.data(), plain);
    }

    void writeThenRead()
    {
        const QString name = m_dir.filePath(u"doc.xml"_s);
        TqxXML document(false);
        fillDocument(document);
        ZapiszXMLSzyfr(document, name, "30918wbmfr");
        const QByteArray plain = plainBytes(document);
        const QByteArray stored = readWholeFile(name);
        // The file is exactly as long as the plain serialisation, so no header or padding is
        // added.
        QCOMPARE(stored.size(), plain.size());
        // The plain text starts with the UTF-16 little-endian byte order mark.
        QVERIFY(plain.startsWith("\xFF\xFE"));

        // The first block is the plain text XOR the encryption of zeros; the second
        // depends only on the key and the first 16 plain bytes.
        TDiamond cipher;
        cipher.SetKey("30918wbmfr");
        const TCipherBlock zeroBlock = cipher.EncryptBlock(TCipherBlock{});
        TCipherBlock firstPlain{};
        std::copy_n(plain.begin(), 16, firstPlain.begin());
        const TCipherBlock secondKey = cipher.EncryptBlock(firstPlain);
        for (int i = 0; i < 16; ++i) {
            // For each i, stored[i] must equal plain[i] XOR EncryptBlock(zeros)[i], and
            // stored[16+i] must equal plain[16+i] XOR EncryptBlock(first 16 plain bytes)[i].
            QCOMPARE(static_cast<std::uint8_t>(stored[i]), static_cast<std::uint8_t>(plain[i] ^ zeroBlock[i]));
            QCOMPARE(static_cast<std::uint8_t>(stored[16 + i]),
                     static_cast<std::uint8_t>(plain[16 + i] ^ secondKey[i]));
        }

        TqxXML read(false);
        CzytajXMLSzyfr(read, name, "30918wbmfr");
        QVERIFY(read.Unicode());
        QCOMPARE(read.NodeByPath(u"Ustawienia\\Nazwa"_s)->Value(), u"Gabinet <Łódź> & \"Zdrowie\""_s);
        // Serialising the document read back must give the same bytes that were written.
        QCOMPARE(plainBytes(read), plain);
    }

    void anotherKeyLosesTheNodes()
    {
        const QString name = m_dir.filePath(u"key.xml"_s);
        TqxXML document(false);
        fillDocument(document);
        ZapiszXMLSzyfr(document, name, "30918wbmfr");
        TqxXML read(false);
        // The key differs only in its last byte, which turns the whole file into noise, so no root
        // node is found.
        CzytajXMLSzyfr(read, name, "30918wbmfs");
        QCOMPARE(read.NodeByName(u"Ustawienia"_s), nullptr);
    }

    void missingEmptyAndOversizedFilesLoadNothing()
    {
        TqxXML document(false);
        document.Append(u"Zostaje"_s, u"tak"_s);
        // A missing file must leave the nodes already in the document in place.
        CzytajXMLSzyfr(document, m_dir.filePath(u"brak.xml"_s), "k");
        QCOMPARE(document.NodeByName(u"Zostaje"_s)->Value(), u"tak"_s);

        const QString empty = m_dir.filePath(u"pusty.xml"_s);
        QFile file(empty);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CzytajXMLSzyfr(document, empty, "k");
        // An empty file must also add nothing, leaving the one existing node.
        QCOMPARE(document.Count(), 1);

        const QString huge = m_dir.filePath(u"duzy.xml"_s);
        QFile big(huge);
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over kMaxEncryptedXmlBytes: the reader must skip the file without touching the
        // document.
        QVERIFY(big.resize(kMaxEncryptedXmlBytes + 1));
        big.close();
        CzytajXMLSzyfr(document, huge, "k");
        QCOMPARE(document.NodeByName(u"Zostaje"_s)->Value(), u"tak"_s);

        TqxXML fresh(false);
        // A fresh document stays empty after reading a missing file.
        CzytajXMLSzyfr(fresh, m_dir.filePath(u"brak.xml"_s), "k");
        QCOMPARE(fresh.Count(), 0);
    }
};

PELMORA_TEST(TestEncryptedXml)
#include "tst_encryptedxml.moc"
