// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include "testfiles.h"
#include "testrunner.h"
#include "update/manifest.h"
#include "update/plikver.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

QString describe(const TDaneUpdate &m)
{
    QStringList out{m.Info.ProgramID};
    for (int i = 0; i < m.Pliki().Count(); ++i) {
        const TPlikUpdate *p = m.Pliki().Item(i);
        out << u"%1|%2|%3|%4|%5|%6|%7"_s.arg(p->PlikID, p->Wersja, p->Adres, p->Pack ? u"T"_s : u"F"_s, p->PlikPath)
                   .arg(p->DwnlSize)
                   .arg(p->Sha256);
    }
    return out.join(u';');
}

// Lists each entry as ID=version, joined with ';'. An entry with neither value shows as "=".
QString describe(const TPlikVer &v)
{
    QStringList out;
    for (int i = 0; i < v.Count(); ++i)
        out << v.Item(i)->PlikID + u'=' + v.Item(i)->Wersja;
    return out.join(u';');
}

} // namespace

class TestManifest final : public QObject
{
    Q_OBJECT

private slots:
    // Sha256 is trimmed and lower-cased. Every child of items counts as an entry, whatever its
    // name. Pack is true for T, t or true, but false for 1. DwnlSize becomes 0 when the text is
    // not a number or does not fit in 32 bits, as with 99999999999.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("parsed");
        QTest::newRow("full entry")
            << QByteArray("<DaneUpdate><Info><ProgramID>Pel</ProgramID></Info><Pliki><items><item><PlikID>EXE</PlikID>"
                          "<Wersja>1.0.0.4</Wersja><Adres>bin/pelmora</Adres><Pack>T</Pack><PlikPath>pelmora</PlikPath>"
                          "<DwnlSize>120</DwnlSize><Sha256> ABCdef </Sha256></item></items></Pliki></DaneUpdate>")
            << u"Pel;EXE|1.0.0.4|bin/pelmora|T|pelmora|120|abcdef"_s;
        QTest::newRow("any entry name, other letter case")
            << QByteArray(
                   "<daneupdate><INFO><programid>x</programid></INFO><pliki><ITEMS><a><plikid>1</plikid><pack>true</"
                   "pack></a>"
                   "<b><PACK>t</PACK></b><c><Pack>1</Pack><DwnlSize>12x</DwnlSize></c></ITEMS></pliki></daneupdate>")
            << u"x;1|||T||0|;|||T||0|;|||F||0|"_s;
        QTest::newRow("escaped text") << QByteArray("<DaneUpdate><Pliki><items><item><PlikPath>a &amp; "
                                                    "b</PlikPath><DwnlSize>99999999999</DwnlSize></item>"
                                                    "</items></Pliki></DaneUpdate>")
                                      << u";|||F|a & b|0|"_s;
        QTest::newRow("not xml") << QByteArray("\x01\x02<<") << QString();
        QTest::newRow("no items") << QByteArray("<DaneUpdate><Pliki/></DaneUpdate>") << QString();
    }
    // ProgramID starts as "stale", so the rows that expect an empty result prove that reading also
    // clears it.
    void reading()
    {
        QFETCH(QByteArray, xml);
        TDaneUpdate m;
        m.Info.ProgramID = u"stale"_s;
        m.CzytajZBajtow(xml);
        QTEST(describe(m), "parsed");
    }

    // The input lists both sections and the fields out of order. The written file must follow one
    // fixed order, which the loop checks by searching each tag only after the position of the one
    // before it.
    void writingKeepsFixedOrder()
    {
        TDaneUpdate m;
        m.CzytajZBajtow("<DaneUpdate><Pliki><items><x><DwnlSize>5</DwnlSize><Pack>T</Pack><PlikID>A</PlikID>"
                        "</x></items></Pliki><Info><ProgramID>P</ProgramID></Info></DaneUpdate>");
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        m.ZapiszDoStrumienia(out);
        TDaneUpdate back;
        back.CzytajZBajtow(out.data());
        QCOMPARE(describe(back), describe(m));

        QTemporaryDir tmp;
        m.ZapiszDoPliku(tmp.filePath(u"m.upd"_s), true);
        const QString text = QStringDecoder(QStringDecoder::Utf16)(test::readWholeFile(tmp.filePath(u"m.upd"_s)));
        const QStringList order{u"<Info>"_s, u"<Pliki>"_s, u"<item>"_s,    u"<PlikID>"_s,  u"<Wersja"_s,
                                u"<Adres"_s, u"<Pack>"_s,  u"<PlikPath"_s, u"<DwnlSize>"_s};
        qsizetype at = 0;
        for (const QString &tag : order) {
            const qsizetype next = text.indexOf(tag, at);
            QVERIFY2(next >= at, qPrintable(tag + u" in "_s + text));
            at = next;
        }
        // The manifest has an empty Sha256, and no Sha256 element is written for it.
        QVERIFY(!text.contains(u"Sha256"_s));
        // Unlike TPlikVer, which gives an empty list for a missing file, the manifest throws.
        QVERIFY_THROWS_EXCEPTION(std::exception, m.CzytajZPliku(tmp.filePath(u"missing"_s)));
    }

    // A missing file reads as an empty list. Every child of the root counts as an entry, with ID
    // and Wersja matched in any letter case.
    void versionList()
    {
        QTemporaryDir tmp;
        const QString name = tmp.filePath(u"p.puv"_s);
        TPlikVer v;
        v.CzytajZPliku(name);
        QCOMPARE(v.Count(), 0);

        QVERIFY(test::writeWholeFile(
            name, R"(<QXU><Plik ID="EXE" Wersja="1.0"/><other id="exe" wersja="2.0"/><Plik/></QXU>)"));
        v.CzytajZPliku(name);
        QCOMPARE(describe(v), u"EXE=1.0;exe=2.0;="_s);
        QCOMPARE(v.PodajWersje(u"Exe"_s), u"1.0"_s);
        QCOMPARE(v.PodajWersje(u"none"_s), QString());
        // DLL is not found, so it is appended at the end.
        v.UstawWersje(u"exe"_s, u"3.0"_s); // the first match, stored with the new case
        v.UstawWersje(u"DLL"_s, u"1"_s);
        QCOMPARE(describe(v), u"exe=3.0;exe=2.0;=;DLL=1"_s);

        v.ZapiszDoPliku(name);
        TPlikVer back;
        back.CzytajZPliku(name);
        // The writer's defaults drop an element with neither content nor attributes.
        QCOMPARE(describe(back), u"exe=3.0;exe=2.0;DLL=1"_s);

        // The string form carries no byte order mark. Reading text that is not XML afterwards
        // empties the list.
        const QString s = v.ZapiszDoString();
        QVERIFY(!s.startsWith(QChar(0xFEFF)));
        back.CzytajZString(s);
        QCOMPARE(describe(back), u"exe=3.0;exe=2.0;DLL=1"_s);
        back.CzytajZString(u"garbage"_s);
        QCOMPARE(back.Count(), 0);
    }
};

// Registers the class with the shared runner at static initialisation.
PELMORA_TEST(TestManifest)
#include "tst_manifest.moc"
