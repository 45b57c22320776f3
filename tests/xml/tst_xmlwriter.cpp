// SPDX-License-Identifier: MIT
#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include "testrunner.h"
#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmldocument.h"
#include "xmltestutil.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// The parser attribute value expected in the info line while PELMORA_MAKER_URL is unset.
// makerUrlSetting shows that the variable replaces the part after '@'.
const QString kParser = u"qxXML@https://pelmora.pl"_s;

// Builds a with attribute id, a child b whose text needs escaping, an empty child c, and a child d
// that has only an attribute. c is the node the empty-node settings decide on, and d shows the
// short or long closing form.
void buildExample(TqxXML &xml)
{
    TqxXMLNode *a = xml.Append(u"a"_s);
    a->Attr().Append(u"id"_s, u"1"_s);
    a->Append(u"b"_s, u"x&y"_s);
    a->Append(u"c"_s);
    a->Append(u"d"_s)->Attr().Append(u"k"_s, u"v"_s);
}

// Saves a single node into memory and turns the bytes back into text. With FUnicode the bytes are
// read as size/2 UTF-16 code units, otherwise they are converted through ZAnsi. nodeForms shows
// that lineBegin is put in front of every output line.
QString nodeText(TqxXMLNode &node, const TqxXMLBuildConfig &config, const QString &lineBegin = {})
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    node.SaveToStream(buffer, config, lineBegin);
    return config.FUnicode ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                           : ZAnsi(bytes);
}

} // namespace

class TestXmlWriter final : public QObject
{
    Q_OBJECT

private slots:
    // Keeps the parser attribute at its built-in value for every test except makerUrlSetting.
    void initTestCase() { qunsetenv("PELMORA_MAKER_URL"); }

    void fiveLineExample()
    {
        TqxXML xml;
        buildExample(xml);
        // Default settings: UTF-16 with a byte order mark, an info node first, CRLF line ends and
        // tab indents. The empty c is left out, the childless d uses the short form, and & is
        // escaped.
        const QString expected = u"<?xml encoding=\"UTF-16\" parser=\""_s + kParser +
                                 u"\"?>\r\n"
                                 u"<a id=\"1\">\r\n"
                                 u"\t<b>x&amp;y</b>\r\n"
                                 u"\t<d k=\"v\"/>\r\n"
                                 u"</a>\r\n"_s;
        QCOMPARE(saveBytes(xml), utf16Bytes(expected, true));
        // Saving again neither adds a second info node nor changes a byte.
        QCOMPARE(saveBytes(xml), utf16Bytes(expected, true));
        // Two nodes: the info node that the first save added stays in the document and is reused
        // by the second save.
        QCOMPARE(xml.Count(), 2);
    }

    void smallOutputExample()
    {
        // Built with true, the document's output has no info node, line breaks or indents, and
        // Count stays 1.
        TqxXML xml(true);
        buildExample(xml);
        QCOMPARE(xml.SaveToString(true), u"<a id=\"1\"><b>x&amp;y</b><d k=\"v\"/></a>"_s);
        QCOMPARE(xml.Count(), 1);
    }

    void emptyNodeSettings_data()
    {
        QTest::addColumn<bool>("saveEmptyNode");
        QTest::addColumn<bool>("useShortNode");
        QTest::addColumn<QString>("cLine");
        // "long form" shows that with short nodes off, c is written as <c></c> even though
        // saveEmptyNode is false.
        QTest::newRow("omitted") << false << true << QString();
        QTest::newRow("saved short") << true << true << u"\t<c/>\r\n"_s;
        QTest::newRow("long form") << false << false << u"\t<c></c>\r\n"_s;
        QTest::newRow("long form, save empty") << true << false << u"\t<c></c>\r\n"_s;
    }

    void emptyNodeSettings()
    {
        QFETCH(bool, saveEmptyNode);
        QFETCH(bool, useShortNode);
        QFETCH(QString, cLine);
        TqxXML xml;
        xml.SetSaveEmptyNode(saveEmptyNode);
        xml.SetUseShortNode(useShortNode);
        buildExample(xml);
        const QString d = useShortNode ? u"\t<d k=\"v\"/>\r\n"_s : u"\t<d k=\"v\"></d>\r\n"_s;
        const QString body = u"<a id=\"1\">\r\n\t<b>x&amp;y</b>\r\n"_s + cLine + d + u"</a>\r\n"_s;
        // endsWith skips the info line, which these settings do not affect.
        QVERIFY(xml.SaveToString(true).endsWith(body));
    }

    void emptyAttributes()
    {
        TqxXML xml(true);
        TqxXMLNode *n = xml.Append(u"n"_s, u"v"_s);
        // An attribute without a value is dropped unless SetSaveEmptyAttr(true).
        n->Attr().Append(u"e"_s);
        n->Attr().Append(u"f"_s, u"1"_s);
        QCOMPARE(xml.SaveToString(), u"<n f=\"1\">v</n>"_s);
        xml.SetSaveEmptyAttr(true);
        QCOMPARE(xml.SaveToString(), u"<n e=\"\" f=\"1\">v</n>"_s);
        xml.Clear();
        xml.Append(u"only"_s)->Attr().Append(u"e"_s);
        QCOMPARE(xml.SaveToString(), u"<only e=\"\"/>"_s);
        xml.SetSaveEmptyAttr(false);
        // Once its only attribute is dropped, "only" has no value, attributes or children, so the
        // node itself is left out and nothing at all is written.
        QCOMPARE(xml.SaveToString(), QString());
    }

    void emptyDocumentWritesInfoLine()
    {
        TqxXML xml;
        xml.Append(u"empty"_s);
        // The info line is written even when the only content node is empty and omitted.
        QCOMPARE(saveBytes(xml), utf16Bytes(u"<?xml encoding=\"UTF-16\" parser=\""_s + kParser + u"\"?>\r\n"_s, true));
    }

    void nodeForms_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("cdata");
        QTest::addColumn<QString>("output");
        const int normal = int(TqxXMLNodeType::nNormal);
        // The expected output shows the CDATA terminator rewritten to "__>" and a lower-case
        // opener rewritten to "_CDATA_", so the text cannot end or reopen the section early. The
        // CDATA goes on its own indented line after the value.
        QTest::newRow("cdata terminator")
            << normal << QString() << u"a]]>b"_s << u">><n>\r\n>>\t<![CDATA[a__>b]]>\r\n>></n>\r\n"_s;
        QTest::newRow("cdata opener") << normal << u"t"_s << u"x[cdata[y"_s
                                      << u">><n>t\r\n>>\t<![CDATA[x_CDATA_y]]>\r\n>></n>\r\n"_s;
        // A comment node writes its value decoded, so the raw "&amp;" appears as "&".
        QTest::newRow("comment") << int(TqxXMLNodeType::nComment) << u"x &amp; y"_s << QString()
                                 << u">><!-- x & y -->\r\n"_s;
        QTest::newRow("nSpec") << int(TqxXMLNodeType::nSpec) << u"v"_s << QString() << u">><?n?>v\r\n"_s;
        QTest::newRow("nSpecEx") << int(TqxXMLNodeType::nSpecEx) << u"v"_s << QString() << u">><!n>v</n>\r\n"_s;
    }

    void nodeForms()
    {
        QFETCH(int, type);
        QFETCH(QString, raw);
        QFETCH(QString, cdata);
        QFETCH(QString, output);
        TqxXMLNode node(u"n"_s, TqxXMLNodeType(type));
        node.SetValueRAW(raw);
        node.SetCData(cdata);
        QCOMPARE(nodeText(node, TqxXMLBuildConfig{}, u">>"_s), output);
    }

    void byteNodes()
    {
        // The expected 15 bytes are "<&b>", a four-byte length (3 here, lowest byte first), the 3
        // data bytes, and "</b>".
        TqxXMLNode node(u"b"_s, TqxXMLNodeType::nByteData);
        node.ByteStream().write("\x01\x02\x03", 3);
        TqxXMLBuildConfig ansi;
        ansi.FUnicode = false;
        ansi.FNewLineStr.clear();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        node.SaveToStream(buffer, ansi, {});
        QCOMPARE(out, QByteArray("<&b>\x03\x00\x00\x00\x01\x02\x03</b>", 15));
        // The byte stream's position is the same after saving as it was before.
        QCOMPARE(node.ByteStream().pos(), 3);

        // For this node type, the callback given to SaveToStream writes the content between the
        // tags. It is called exactly once, with the node itself.
        TqxXMLNode raw(u"r"_s, TqxXMLNodeType::nOutputXMLRawData);
        QByteArray rawOut;
        QBuffer rawBuffer(&rawOut);
        rawBuffer.open(QIODevice::WriteOnly);
        int calls = 0;
        raw.SaveToStream(rawBuffer, ansi, {}, [&](TqxXMLNode *n, QIODevice &stream) {
            ++calls;
            QCOMPARE(n, &raw);
            stream.write("RAW");
        });
        QCOMPARE(rawOut, QByteArray("<r>RAW</r>"));
        QCOMPARE(calls, 1);
    }

    void byteNodeRoundTrip()
    {
        TqxXML xml;
        // The data includes a zero byte and 0xFF, and a sibling follows the byte node, so loading
        // must find where the data ends and continue with the next node.
        TqxXMLNode *b = xml.Append(u"r"_s)->Append(u"b"_s, TqxXMLNodeType::nByteData);
        b->ByteStream().write("\x00\xFFz", 3);
        xml.NodeByIndex(0)->Append(u"after"_s, u"1"_s);
        const QByteArray first = saveBytes(xml);
        TqxXML again;
        QVERIFY(loadBytes(again, first));
        // Paths separate levels with a backslash.
        QCOMPARE(again.NodeByPath(u"r\\b"_s)->ByteStream().data(), QByteArray("\x00\xFFz", 3));
        QCOMPARE(again.NodeByPath(u"r\\after"_s)->Value(), u"1"_s);
        // Saving the loaded copy must give the same bytes as the first save.
        QCOMPARE(saveBytes(again), first);
    }

    void encodingLabel()
    {
        TqxXML xml;
        xml.Append(u"a"_s, u"ż"_s);
        // SaveToString labels the encoding WINDOWS-1250 even though this document is saved as
        // UTF-16 through streams by default.
        QVERIFY(xml.SaveToString(true).startsWith(u"<?xml encoding=\"WINDOWS-1250\""_s));
        xml.SetUnicode(false);
        const QByteArray ansi = saveBytes(xml);
        QVERIFY(ansi.startsWith("<?xml encoding=\"WINDOWS-1250\""));
        // In code-page output, ż is written as the single byte 0xBF.
        QVERIFY(ansi.endsWith("<a>\xBF</a>\r\n"));
        // Index 1, because the first save put the info node at index 0. A character the code page
        // cannot hold is written as '?'.
        xml.NodeByIndex(1)->SetValue(u"中"_s);
        QVERIFY(saveBytes(xml).endsWith("<a>?</a>\r\n"));
    }

    void infoNodeMovedAndKept()
    {
        TqxXML xml;
        xml.Append(u"a"_s, u"1"_s);
        // The info node is added after the content. Saving moves it to index 0 and keeps its
        // version attribute, followed by the encoding and parser attributes.
        TqxXMLNode *info = xml.Append(u"xml"_s, TqxXMLNodeType::nSpec);
        info->Attr().Append(u"version"_s, u"1.0"_s);
        const QString text = xml.SaveToString(true);
        QCOMPARE(xml.NodeByIndex(0), info);
        QVERIFY2(text.startsWith(u"<?xml version=\"1.0\" encoding=\"WINDOWS-1250\" parser=\""_s + kParser + u"\"?>"_s),
                 qPrintable(text));
    }

    void makerUrlSetting()
    {
        // The variable is read when saving and is unset right afterwards, so later tests see the
        // default parser value.
        qputenv("PELMORA_MAKER_URL", "https://example.test");
        TqxXML xml;
        xml.Append(u"a"_s, u"1"_s);
        const QString text = xml.SaveToString(true);
        qunsetenv("PELMORA_MAKER_URL");
        QVERIFY2(text.contains(u"parser=\"qxXML@https://example.test\""_s), qPrintable(text));
    }

    void ansiFileRoundTrip_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("check reply") << u"check_reply.xml"_s;
        QTest::newRow("fault reply") << u"fault_reply.xml"_s;
    }

    // The first save goes to subdirectories that do not yet exist, and the open below succeeds.
    // The reloaded copy is then saved with the buffered writer, and both writers must produce
    // identical bytes.
    void ansiFileRoundTrip()
    {
        QFETCH(QString, fixture);
        QTemporaryDir dir;
        TqxXML xml;
        QVERIFY(xml.LoadFromFile(fixturePath(fixture)));
        QVERIFY(!xml.Unicode());
        const QString first = dir.filePath(u"sub/dir/one.xml"_s);
        xml.SaveToFile(first);
        QFile firstFile(first);
        QVERIFY(firstFile.open(QIODevice::ReadOnly));
        const QByteArray once = firstFile.readAll();
        QVERIFY(once.startsWith("<?xml version=\"1.0\" encoding=\"WINDOWS-1250\" parser=\""));

        TqxXML second;
        QVERIFY(second.LoadFromFile(first));
        const QString secondName = dir.filePath(u"two.xml"_s);
        second.SaveToFile_Buffered(secondName);
        QFile secondFile(secondName);
        QVERIFY(secondFile.open(QIODevice::ReadOnly));
        QCOMPARE(secondFile.readAll(), once);
    }

    void utf16RoundTrip()
    {
        // Builds a UTF-16 copy of the code-page fixture with a byte order mark. Loading it must
        // switch the document to Unicode.
        const QByteArray wide = utf16Bytes(ZAnsi(readFixture(u"check_reply.xml"_s)), true);
        TqxXML xml;
        QVERIFY(loadBytes(xml, wide));
        QVERIFY(xml.Unicode());
        const QByteArray once = saveBytes(xml);
        QVERIFY(once.startsWith(utf16Bytes(u"<?xml version=\"1.0\" encoding=\"UTF-16\""_s, true)));
        // The Polish letters must survive the conversion to UTF-16 and the parse.
        QCOMPARE(xml.NodeByPath(u"soapenv:Envelope\\soapenv:Body\\ns3:executeServiceReturn\\ns3:payload\\"
                                u"ns3:textload\\ns2:status_cwu_odp\\ns2:pacjent\\ns2:imie"_s)
                     ->Value(),
                 u"Zażółć"_s);
        TqxXML again;
        QVERIFY(loadBytes(again, once));
        QCOMPARE(saveBytes(again), once);
    }

    // Saving one inner node writes only its subtree, with no declaration. Its own namespace
    // attribute stays, ancestor declarations such as xmlns:ns3 are not copied, and indentation
    // starts fresh at that node.
    void statusNodeAlone()
    {
        TqxXML xml;
        QVERIFY(xml.LoadFromString(ZAnsi(readFixture(u"check_reply.xml"_s))));
        TqxXMLNode *status = xml.NodeByPath(u"soapenv:Envelope\\soapenv:Body\\ns3:executeServiceReturn\\"
                                            u"ns3:payload\\ns3:textload\\ns2:status_cwu_odp"_s);
        QVERIFY(status);
        const QString text = nodeText(*status, xml.BuildConfig());
        QVERIFY2(text.startsWith(u"<ns2:status_cwu_odp data_czas_operacji=\"2026-12-15T09:12:44.120+01:00\" "
                                 u"id_operacji=\"L4242M07300000042\" "
                                 u"xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\">\r\n"
                                 u"\t<ns2:status_cwu>1</ns2:status_cwu>\r\n"_s),
                 qPrintable(text));
        QVERIFY(text.endsWith(u"</ns2:status_cwu_odp>\r\n"_s));
        QVERIFY(text.contains(u"\t\t<ns2:imie>Zażółć</ns2:imie>\r\n"_s));
        QVERIFY(!text.contains(u"<?xml"_s));
        QVERIFY(!text.contains(u"soapenv"_s));
        QVERIFY(!text.contains(u"xmlns:ns3"_s));
    }

    void fileErrors()
    {
        QTemporaryDir dir;
        TqxXML xml;
        xml.Append(u"a"_s, u"1"_s);
        // A directory path cannot be opened as a file, so both writers throw Error.
        QVERIFY_THROWS_EXCEPTION(Error, xml.SaveToFile(dir.path()));
        QVERIFY_THROWS_EXCEPTION(Error, xml.SaveToFile_Buffered(dir.path()));
    }
};

PELMORA_TEST(TestXmlWriter)
#include "tst_xmlwriter.moc"
