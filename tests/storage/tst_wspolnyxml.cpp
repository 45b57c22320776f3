// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cipher/encryptedxml.h"
#include "storage/qxdatastoragexml.h"
#include "storage/wspolnyxml.h"
#include "testfiles.h"
#include "testrunner.h"
#include "xml/xmldocument.h"

using namespace pelmora;

namespace {

// Uses the same "<missing>" marker as the storage tests, to tell an absent node from an empty one.
QString valueAt(TQXDataStorageXml_WspolnyXML &shared, const QString &path)
{
    TqxXMLNode *node = shared.xml()->NodeByPath(path);
    return node ? node->Value() : QStringLiteral("<missing>");
}

} // namespace

class TestWspolnyXML : public QObject
{
    Q_OBJECT

private slots:
    // A document that was never loaded is not written. Zapisz leaves the existing bytes alone, and
    // ending the shared instance creates no file.
    void noAccessWritesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.xml"));
        QVERIFY(test::writeWholeFile(file, "keep"));
        {
            TQXDataStorageXml_WspolnyXML shared(file);
            shared.Zapisz();
        }
        QCOMPARE(test::readWholeFile(file), QByteArray("keep"));
        // The shared instance saves at its end only when something loaded the document.
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(dir.filePath(QStringLiteral("none.xml"))));
        ZakonczWspolnyXML();
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.xml"))));
    }

    // Writes two sections, reopens the file, touches one section, and checks that values, empty
    // elements and the other section come back from disk.
    void roundTripKeepsOtherSectionsAndEmptyValues()
    {
        QTemporaryDir dir;
        // The folder sub does not exist yet, and the test expects Zapisz to create the file
        // anyway.
        const QString file = dir.filePath(QStringLiteral("sub/p.xml"));
        {
            TQXDataStorageXml_WspolnyXML shared(file);
            shared.GetNode(QStringLiteral("Untouched"), TTypDanychZap::tzUserData)
                ->Append(QStringLiteral("v"), QStringLiteral("  kept  "));
            shared.GetNode(QStringLiteral("MainForm"), TTypDanychZap::tzUserData)->Append(QStringLiteral("empty"));
            shared.Zapisz();
        }
        QVERIFY(QFile::exists(file));
        {
            TQXDataStorageXml_WspolnyXML shared(file);
            // A second run touches only MainForm; Untouched survives the write-back.
            shared.GetNode(QStringLiteral("mainform"), TTypDanychZap::tzFormPoz)->Append(QStringLiteral("Left"), 5);
            shared.Zapisz();
        }
        TQXDataStorageXml_WspolnyXML shared(file);
        // The spaces around "  kept  " are gone after the round trip.
        QCOMPARE(valueAt(shared, QStringLiteral("Untouched\\UserData\\v")), QStringLiteral("kept"));
        QCOMPARE(valueAt(shared, QStringLiteral("MainForm\\UserData\\empty")), QString());
        QCOMPARE(valueAt(shared, QStringLiteral("MainForm\\FormPos\\Left")), QStringLiteral("5"));
        const QByteArray bytes = test::readWholeFile(file);
        // The file starts with the UTF-16 little-endian byte order mark FF FE, and the rest is
        // decoded as UTF-16 to look for the empty element.
        QVERIFY(bytes.startsWith("\xff\xfe"));
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY2(text.contains(QStringLiteral("<empty")), qPrintable(text));
    }

    // Damaged, truncated, wrongly keyed and oversize files all load as an empty document, even
    // when the damage comes after a complete value.
    void unreadableFileStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("encryptOtherKey");
        QTest::newRow("not xml") << QByteArray("\x01\x02garbage, not xml at all") << false;
        QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?><MainForm><FormPos><Left>5</Le") << false;
        QTest::newRow("cut in a value") << QByteArray("<MainForm><FormPos><Left>300</Left><Top>3") << false;
        QTest::newRow("other key") << QByteArray() << true;
        // One byte over the size limit, so the size alone decides this row.
        QTest::newRow("huge") << QByteArray(int(TQXDataStorageXml_WspolnyXML::kMaxRozmiarPliku + 1), ' ') << false;
    }

    void unreadableFileStartsEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, encryptOtherKey);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.xml"));
        if (encryptOtherKey) {
            TqxXML doc;
            doc.NodeByPath(QStringLiteral("MainForm\\FormPos\\Left"), true)->SetValue(QStringLiteral("5"));
            // Encrypted with a different key from the one the reader is given below.
            ZapiszXMLSzyfr(doc, file, "other-key");
        } else {
            QVERIFY(test::writeWholeFile(file, content));
        }
        const QString key = encryptOtherKey ? QStringLiteral("my-key") : QString();
        TQXDataStorageXml_WspolnyXML shared(file);
        shared.SetKlucz(key);
        // GetNode still works on the empty document and creates the section.
        QVERIFY(shared.GetNode(QStringLiteral("MainForm"), TTypDanychZap::tzFormPoz));
        QCOMPARE(shared.xml()->NodeByPath(QStringLiteral("MainForm\\FormPos\\Left")), nullptr);
        // The end of the run replaces the damaged file with a readable one.
        shared.Zapisz();
        TQXDataStorageXml_WspolnyXML again(file);
        again.SetKlucz(key);
        QVERIFY(again.xml()->NodeByPath(QStringLiteral("MainForm\\FormPos")));
    }

    // Once the document is loaded, its key can no longer be changed or removed, and later saves
    // still use k1.
    void keyIsFixedOnceLoaded()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("p.xml"));
        {
            TQXDataStorageXml_WspolnyXML shared(file);
            shared.SetKlucz(QStringLiteral("k1"));
            shared.GetNode(QStringLiteral("W"), TTypDanychZap::tzUserData)->Append(QStringLiteral("a"), "ż");
            shared.Zapisz();
        }
        // With a key set, the element name does not appear as plain bytes in the file.
        QVERIFY(!test::readWholeFile(file).contains("UserData"));
        TQXDataStorageXml_WspolnyXML shared(file);
        shared.SetKlucz(QStringLiteral("k1"));
        // The non-ASCII value survives the keyed save and load.
        QCOMPARE(valueAt(shared, QStringLiteral("W\\UserData\\a")), QStringLiteral("ż"));
        shared.SetKlucz(QString());
        QCOMPARE(shared.Klucz(), QStringLiteral("k1"));
        shared.Zapisz();
        QVERIFY(!test::readWholeFile(file).contains("UserData"));
    }

    void saveErrorIsIgnored()
    {
        QTemporaryDir dir;
        // The file's place is a folder: the save fails and nothing is thrown.
        TQXDataStorageXml_WspolnyXML shared(dir.path());
        (void)shared.xml();
        // xml() above loaded the document, so Zapisz really attempts the write and does not skip
        // it as in noAccessWritesNothing.
        shared.Zapisz();
    }
};

PELMORA_TEST(TestWspolnyXML)
#include "tst_wspolnyxml.moc"
