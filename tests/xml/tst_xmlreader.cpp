// SPDX-License-Identifier: MIT
#include <cstring>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QRandomGenerator>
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

// Strips every character with a code of 32 or less from both ends, so tabs, line breaks, NUL and
// spaces all go, while inner ones stay: "\t a b \r\n" gives "a b". The tests use it to predict the
// text the reader keeps when trimming.
QString trimControl(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// The text the reader sees in bytes loaded from a stream.
QString decoded(const QByteArray &bytes, bool forceUnicode)
{
    // Bytes without the FF FE mark are taken as ANSI through ZAnsi unless UTF-16 is forced.
    if (!forceUnicode && !bytes.startsWith("\xFF\xFE"))
        return ZAnsi(bytes);
    // Forced input keeps its first two bytes as a unit of text; otherwise the two mark bytes are
    // dropped. The integer division below then ignores an odd last byte, so five bytes give two
    // units.
    const QByteArray units = forceUnicode ? bytes : bytes.mid(2);
    QString text(units.size() / 2, Qt::Uninitialized); // fromUtf16 would drop a leading mark
    // The units are copied raw, so each byte pair is read in the machine's own byte order.
    std::memcpy(text.data(), units.constData(), size_t(text.size()) * 2);
    return text;
}

// The dump of a subtree plus what it leaves out: end tags and byte data.
QString fingerprint(TqxXMLNode &node)
{
    // The '+' or '-' records whether the node had an end tag, which the plain dump does not show.
    QString out = dumpNode(node) + (node.HasEndTag() ? u'+' : u'-');
    // Byte-data payloads are added as hex, so the payload 01 02 03 adds "010203".
    if (node.NodeType() == TqxXMLNodeType::nByteData)
        out += QString::fromLatin1(node.ByteStream().data().toHex());
    // Children follow their parent depth first, each after a space, so two trees match only if
    // their order matches too.
    for (int i = 0; i < node.Count(); ++i)
        out += u' ' + fingerprint(*node.NodeByIndex(i));
    return out;
}

// Starts with the main node's raw value, which holds the text found outside any tag, then adds
// each top-level node.
QString documentFingerprint(const TqxXML &xml)
{
    QString out = xml.MainNode()->ValueRAW();
    for (int i = 0; i < xml.Count(); ++i)
        out += u' ' + fingerprint(*xml.NodeByIndex(i));
    return out;
}

} // namespace

// Loads text, bytes, streams and files into TqxXML and checks the trees it builds, the values it
// returns and the encoding it reports.
class TestXmlReader final : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the input, the allowNoEndTag setting, the expected result of the load, the
    // dumped tree and the expected text of the main node. The tree keeps whatever was built even
    // when the load fails.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowNoEndTag");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("mainValue");

        // With trimming on, each piece is trimmed. Here "y" after the self-closed b is expected
        // inside b, while in the next row "z" after b's end tag joins a's value.
        QTest::newRow("trimmed text after tags")
            << u"<a>  x  <b/>  y  </a>"_s << false << true << u"a='x'(b='y')"_s << QString();
        QTest::newRow("text pieces joined")
            << u"<a>x<b>1</b>z</a>"_s << false << true << u"a='xz'(b='1')"_s << QString();
        QTest::newRow("attributes") << u"<a x='1' y='2'/>"_s << false << true << u"a@x=1@y=2"_s << QString();
        // A double-quoted value stops at the first quote of either kind: x gets "it", and the
        // rest, s", is read as another attribute with an empty value.
        QTest::newRow("value ends at either quote")
            << u"<a x=\"it's\"></a>"_s << false << true << u"a@x=it@s\"="_s << QString();
        QTest::newRow("doctype") << u"<!DOCTYPE html>"_s << false << true << u"DOCTYPE#2@html="_s << QString();
        // In a DOCTYPE a bare token becomes an attribute with an empty value, and a quoted one
        // becomes a value with an empty name.
        QTest::newRow("quoted token") << u"<!DOCTYPE a \"b\">"_s << false << true << u"DOCTYPE#2@a=@=b"_s << QString();
        QTest::newRow("declaration") << u"<?xml version='1.0' encoding='UTF-16'?>"_s << false << true
                                     << u"xml#1@version=1.0@encoding=UTF-16"_s << QString();
        QTest::newRow("declaration without attributes")
            << u"<?xml ?><a/>"_s << false << true << u"xml#1 a"_s << QString();
        QTest::newRow("cdata") << u"<a><![CDATA[x<y]]></a>"_s << false << true << u"a!x<y"_s << QString();
        QTest::newRow("cdata case ignored") << u"<a><![cdata[q]]></a>"_s << false << true << u"a!q"_s << QString();
        QTest::newRow("comment") << u"<r><!--  hi -- there  --></r>"_s << false << true << u"r(#3='hi -- there')"_s
                                 << QString();
        // The same input fails without allowNoEndTag but loads with it, and both leave the tree
        // a(b).
        QTest::newRow("unclosed inner fails") << u"<a><b></a>"_s << false << false << u"a(b)"_s << QString();
        QTest::newRow("unclosed inner repaired") << u"<a><b></a>"_s << true << true << u"a(b)"_s << QString();
        // When repair closes a, which was never closed, its children b and c are moved up to be
        // siblings of a under r.
        QTest::newRow("repair moves children") << u"<r><a><b/><c/></r>"_s << true << true << u"r(a b c)"_s << QString();
        QTest::newRow("end tag case ignored") << u"<a></A>"_s << false << true << u"a"_s << QString();
        QTest::newRow("short comment at end") << u"<a/><!---->"_s << false << false << u"a"_s << QString();
        // Text outside every element goes to the main node, trimmed like any other text.
        QTest::newRow("tail text") << u"<a></a>tail"_s << false << true << u"a"_s << u"tail"_s;
        QTest::newRow("no tags") << u"  just text \r\n"_s << false << true << QString() << u"just text"_s;
        QTest::newRow("stray end tag") << u"<a/></b><c/>"_s << false << false << u"a"_s << QString();
        QTest::newRow("slash without gt") << u"<a><b/ ><c/></a>"_s << false << false << u"a"_s << QString();
        QTest::newRow("attr slash without gt") << u"<a><b x='1' / ></a>"_s << false << false << u"a"_s << QString();
        // An unquoted value fails before any node is added, so the tree is empty.
        QTest::newRow("unquoted value") << u"<a x=1/>"_s << false << false << QString() << QString();
        QTest::newRow("unclosed value") << u"<a x='1"_s << false << false << QString() << QString();
        QTest::newRow("end tag with junk") << u"<a></a b>"_s << false << false << u"a"_s << QString();
        // Input that simply runs out loads as true, and the unclosed elements stay in the tree.
        QTest::newRow("unclosed at end") << u"<a><b>"_s << false << true << u"a(b)"_s << QString();
        QTest::newRow("unterminated comment") << u"<a><!-- never closed"_s << false << true << u"a(#3)"_s << QString();
        QTest::newRow("unterminated cdata") << u"<a><![CDATA[abc"_s << false << true << u"a"_s << QString();
        QTest::newRow("truncated in tag") << u"<a><b x"_s << false << true << u"a(b@x=)"_s << QString();
        QTest::newRow("question-mark name in a special node") << u"<?x a='1' ? >"_s << false << false << QString() << QString();
        // Text after a special node goes to that node's value, not to the main node.
        QTest::newRow("text after a special node") << u"<?pi ?>after<a/>"_s << false << true << u"pi#1='after' a"_s << QString();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowNoEndTag);
        QFETCH(bool, result);
        QFETCH(QString, tree);
        QFETCH(QString, mainValue);
        TqxXML xml;
        xml.SetAllowNoEndTag(allowNoEndTag);
        QCOMPARE(xml.LoadFromString(text), result);
        QCOMPARE(dumpDocument(xml), tree);
        QCOMPARE(xml.MainNode()->ValueRAW(), mainValue);
        // A string load reports Unicode after any row, whether or not it succeeded.
        QVERIFY(xml.Unicode());
    }

    void noTrimKeepsBlanks()
    {
        TqxXML xml;
        xml.SetTrimData(false);
        QVERIFY(xml.LoadFromString(u"<a> x <b/> y </a>"_s));
        QCOMPARE(dumpDocument(xml), u"a=' x '(b=' y ')"_s);
    }

    // One document is reused, so each check also shows that a stream load resets the Unicode flag
    // from the bytes it reads, whatever SetUnicode set.
    void encodings()
    {
        const QString text = u"<a n='ż'>Zażółć gęślą</a>"_s;
        TqxXML xml;
        xml.SetUnicode(false);
        QVERIFY(loadBytes(xml, utf16Bytes(text, true)));
        QVERIFY(xml.Unicode());
        QCOMPARE(dumpDocument(xml), u"a@n=ż='Zażółć gęślą'"_s);

        QVERIFY(loadBytes(xml, NaAnsi(text)));
        QVERIFY(!xml.Unicode());
        QCOMPARE(dumpDocument(xml), u"a@n=ż='Zażółć gęślą'"_s);

        // Without the mark UTF-16 is taken for ANSI bytes.
        loadBytes(xml, utf16Bytes(text, false));
        // The zero bytes between characters keep element a from being recognised. The result of
        // this load is left unchecked.
        QVERIFY(!xml.Unicode());
        QVERIFY(!xml.NodeByName(u"a"_s));

        // UTF-8 has no mark of its own here: read as ANSI.
        QVERIFY(loadBytes(xml, "\xEF\xBB\xBF<a>\xC5\xBC</a>"));
        QVERIFY(!xml.Unicode());
        QCOMPARE(xml.NodeByName(u"a"_s)->ValueRAW(), ZAnsi("\xC5\xBC"));

        // Forced UTF-16 keeps a leading mark as text and ignores an odd last byte.
        QVERIFY(loadBytes(xml, utf16Bytes(u"<a/>"_s, true) + 'x', true));
        QCOMPARE(xml.MainNode()->ValueRAW(), QString(QChar(0xFEFF)));
        QCOMPARE(dumpDocument(xml), u"a"_s);
        // With false as its second argument, LoadFromString fails even on valid text.
        QVERIFY(!xml.LoadFromString(u"<a/>"_s, false));
    }

    // Loads that find no bytes at all fail and leave the earlier tree in place. A one-byte "<"
    // fails too, but it clears the tree.
    void shortAndEmptyInput()
    {
        TqxXML xml;
        xml.Append(u"keep"_s);
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QVERIFY(!xml.LoadFromStream(empty));
        QCOMPARE(xml.Count(), 1);
        QByteArray bytes("<a/>");
        QBuffer atEnd(&bytes);
        atEnd.open(QIODevice::ReadOnly);
        // Seeking to the end leaves nothing to read, which is treated like an empty stream.
        atEnd.seek(bytes.size());
        QVERIFY(!xml.LoadFromStream(atEnd));
        QCOMPARE(xml.Count(), 1);
        QVERIFY(!loadBytes(xml, "<"));
        QCOMPARE(xml.Count(), 0);
        // The mark plus one odd byte leaves no text to parse, which counts as a successful empty
        // load.
        QVERIFY(loadBytes(xml, utf16Bytes(QString(), true) + 'x')); // a mark and nothing more
        QCOMPARE(xml.Count(), 0);
    }

    void streamFromPosition()
    {
        QByteArray bytes("junk<a/>");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The four junk bytes before the position are never read.
        buffer.seek(4);
        TqxXML xml;
        QVERIFY(xml.LoadFromStream(buffer));
        QCOMPARE(dumpDocument(xml), u"a"_s);
    }

    void callbackSkipAndStop()
    {
        const QString text = u"<r><a/><b><c/></b><d/></r><s/>"_s;
        TqxXML xml;
        QStringList seen;
        // The callback runs when a node is finished, so children come before parents: a, c, b, d,
        // r, then s. Setting Skip removes that node together with its subtree.
        QVERIFY(xml.LoadFromString(text, true, [&](TqxXMLNode *node, bool &Skip, bool &) {
            seen.append(node->Name());
            Skip = node->Name() == u"b";
        }));
        QCOMPARE(seen, (QStringList{u"a"_s, u"c"_s, u"b"_s, u"d"_s, u"r"_s, u"s"_s}));
        QCOMPARE(dumpDocument(xml), u"r(a d) s"_s);

        // Stop makes the load return false. Stopping at c leaves an empty tree.
        QVERIFY(
            !xml.LoadFromString(text, true, [](TqxXMLNode *node, bool &, bool &Stop) { Stop = node->Name() == u"c"; }));
        QCOMPARE(dumpDocument(xml), QString());
        // Stopping at r keeps r with all its children, but the later s is never read.
        QVERIFY(
            !xml.LoadFromString(text, true, [](TqxXMLNode *node, bool &, bool &Stop) { Stop = node->Name() == u"r"; }));
        QCOMPARE(dumpDocument(xml), u"r(a b(c) d)"_s);
    }

    void infoOnly()
    {
        TqxXML xml;
        // Only the declaration is loaded. It is returned with its attributes, and the document
        // then holds that one node.
        TqxXMLNode *info = xml.LoadInfoFromString(u"<?xml version='1.0'?><a><b/></a>"_s);
        QVERIFY(info);
        QCOMPARE(info->Attr().AttrValueDf(u"version"_s, u""_s), u"1.0"_s);
        QCOMPARE(xml.Count(), 1);
        // A declaration that does not come first gives nullptr, and the tree holds the elements
        // read before it.
        QCOMPARE(xml.LoadInfoFromString(u"<a/><?xml version='1.0'?>"_s), nullptr);
        QCOMPARE(dumpDocument(xml), u"a"_s);
        QVERIFY(!xml.LoadFromString(u"<xml/>"_s, true, {}, true));

        QTemporaryDir dir;
        QFile file(dir.filePath(u"e.xml"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<a><?xml version='1.0'?></a>");
        file.close();
        // A declaration nested inside an element is not found in a file either.
        QCOMPARE(xml.LoadInfoFromFile(file.fileName()), nullptr);
    }

    void files()
    {
        QTemporaryDir dir;
        TqxXML xml;
        xml.Append(u"keep"_s);
        // A missing file returns false and keeps the old tree. A directory path instead throws
        // Error.
        QVERIFY(!xml.LoadFromFile(dir.filePath(u"missing.xml"_s)));
        QCOMPARE(xml.Count(), 1);
        QVERIFY_THROWS_EXCEPTION(Error, xml.LoadFromFile(dir.path()));
        const QString name = dir.filePath(u"f.xml"_s);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(utf16Bytes(u"<a>1</a>"_s, true));
        file.close();
        QVERIFY(xml.LoadFromFile(name));
        QCOMPARE(dumpDocument(xml), u"a='1'"_s);
        xml.Clear();
        // The buffered file load must build the same tree from the same UTF-16 file.
        QVERIFY(xml.LoadFromFile_Buffered(name));
        QCOMPARE(dumpDocument(xml), u"a='1'"_s);
    }

    void byteData()
    {
        // "<&b" opens a byte-data node. After '>' come a 4-byte little-endian length, here 3, and
        // then that many raw bytes.
        QByteArray bytes = utf16Bytes(u"<r><&b k='v'>"_s, true);
        bytes += QByteArray("\x03\x00\x00\x00\x01\x02\x03", 7);
        // The 7 raw bytes leave the remaining UTF-16 text at an odd offset, so it is appended
        // without a mark.
        bytes += utf16Bytes(u"</b><c/></r>"_s, false); // read from an odd offset
        TqxXML xml;
        QVERIFY(loadBytes(xml, bytes));
        QCOMPARE(dumpDocument(xml), u"r(b#4@k=v c)"_s);
        QCOMPARE(xml.NodeByPath(u"r\\b"_s)->ByteStream().data(), QByteArray("\x01\x02\x03"));
        // The node's stream is left at position 0, ready to be read from the start.
        QCOMPARE(xml.NodeByPath(u"r\\b"_s)->ByteStream().pos(), 0);
    }

    void byteDataLengthsOutOfRange_data()
    {
        // The rows give a length of -1, a length of 65536, which is past the end of the input, and
        // a prefix cut to 2 of its 4 bytes.
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("negative") << QByteArray("\xFF\xFF\xFF\xFF", 4);
        QTest::newRow("beyond the end") << QByteArray("\x00\x00\x01\x00", 4);
        QTest::newRow("prefix cut") << QByteArray("\x02\x00", 2);
    }

    void byteDataLengthsOutOfRange()
    {
        QFETCH(QByteArray, length);
        // In every row the load still succeeds, and b gets an empty byte stream instead of
        // failing.
        const QByteArray bytes = utf16Bytes(u"<r><&b>"_s, true) + length + utf16Bytes(u"xyz</b></r>"_s, false);
        TqxXML xml;
        QVERIFY(loadBytes(xml, bytes));
        QCOMPARE(dumpDocument(xml), u"r(b#4)"_s);
        QCOMPARE(xml.NodeByPath(u"r\\b"_s)->ByteStreamSize(), 0);
    }

    void deepNesting()
    {
        // Exactly kMaxDepth nested elements load; one level more fails.
        const int limit = TqxXML::kMaxDepth;
        TqxXML xml;
        QVERIFY(xml.LoadFromString(u"<a>"_s.repeated(limit) + u"</a>"_s.repeated(limit)));
        QVERIFY(!xml.LoadFromString(u"<a>"_s.repeated(limit + 1)));
        QVERIFY(!xml.LoadFromString(u"<a>"_s.repeated(10000) + u"</a>"_s.repeated(10000)));
        xml.SetAllowNoEndTag(true);
        // The depth limit also applies when unclosed tags are allowed, so 10000 unclosed "<br>"
        // still fail.
        QVERIFY(!xml.LoadFromString(u"<br>"_s.repeated(10000)));
    }

    void manyAttributes()
    {
        // One element with 100000 attributes must keep every one of them.
        QString text = u"<a"_s;
        for (int i = 0; i < 100000; ++i)
            text += u" a%1='%1'"_s.arg(i);
        text += u"/>"_s;
        TqxXML xml;
        QVERIFY(xml.LoadFromString(text));
        QCOMPARE(xml.NodeByIndex(0)->Attr().Count(), 100000);
    }

    // Whatever the bytes, a load depends on them alone: a document that held another tree
    // loads them into exactly what a fresh one does. Bytes without "<" are outside text only.
    void garbageLoadsConsistently()
    {
        // A fixed seed makes each run use the same inputs.
        QRandomGenerator rng(1234);
        static const char kAlphabet[] = "<>/!?&='\" \r\n\t-[]abcCDATA\x00\xFF\xFE";
        // Subtracting one drops only the terminating NUL, so the NUL, FF and FE bytes inside the
        // alphabet stay in use.
        const QByteArray alphabet(kAlphabet, sizeof kAlphabet - 1);
        QList<QByteArray> inputs;
        for (int round = 0; round < 400; ++round) {
            // Lengths run from 1 to 299, because the upper bound of bounded() is excluded.
            QByteArray bytes(int(rng.bounded(1, 300)), Qt::Uninitialized);
            for (char &b : bytes)
                b = round % 2 ? char(rng.bounded(256)) : alphabet[int(rng.bounded(alphabet.size()))];
            inputs << bytes;
        }
        const QDir corpus(QStringLiteral(PELMORA_XML_TESTDATA "/../corpus"));
        const QStringList corpusFiles = corpus.entryList(QDir::Files, QDir::Name);
        // The corpus directory must hold at least one file, or the test fails.
        QVERIFY(!corpusFiles.isEmpty());
        for (const QString &name : corpusFiles) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            inputs << file.readAll();
        }

        // A single document reused for every input, so any state left over from an earlier load
        // would show as a difference.
        TqxXML reused;
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            const QByteArray &bytes = inputs[i];
            for (const bool force : {false, true}) {
                // Every third input is also loaded with missing end tags allowed.
                const bool allowNoEndTag = i % 3 == 0;
                TqxXML fresh;
                fresh.SetAllowNoEndTag(allowNoEndTag);
                reused.SetAllowNoEndTag(allowNoEndTag);
                const bool result = loadBytes(fresh, bytes, force);
                QCOMPARE(loadBytes(reused, bytes, force), result);
                // The main node's CDATA is the one thing a load keeps (it is never written).
                QCOMPARE(documentFingerprint(reused), documentFingerprint(fresh));
                if (bytes.size() >= 2) // shorter inputs leave the encoding setting as it was
                    QCOMPARE(saveBytes(reused), saveBytes(fresh));
                else
                    QVERIFY(!result);

                // Turning each '<' byte into 'x' leaves no tag start in either encoding, since the
                // UTF-16 '<' needs a 3C byte. The load must then yield no nodes, only the trimmed
                // text.
                QByteArray plain = bytes;
                plain.replace('<', 'x');
                TqxXML text;
                const bool loaded = loadBytes(text, plain, force);
                QCOMPARE(text.Count(), 0);
                // Inputs shorter than two bytes may fail, so only their empty tree is checked.
                if (plain.size() < 2)
                    continue;
                QVERIFY(loaded);
                QCOMPARE(text.MainNode()->ValueRAW(), trimControl(decoded(plain, force)));
            }
        }
    }

    // Large inputs take other paths (the widened text mapped on its own, a string read in
    // place): they must build the same tree, up to a text cut at the very end.
    void largeInputsLoadAlike()
    {
        // Builds more than 700 KiB of ANSI text with high bytes and CDATA, so the reader takes its
        // large-input paths.
        QByteArray ansi = "<?xml version=\"1.0\"?><r>";
        for (int i = 0; ansi.size() < 700 * 1024; ++i)
            ansi += "<e a=\"" + QByteArray::number(i) + "\">za\xBF\xF3\xB3\xE6 <![CDATA[x]]></e>\r\n";
        // The document ends inside the text of an unclosed element, so the text is cut at the very
        // end.
        ansi += "<last>cut \xB9";
        // Two extra bytes in front, for the stream that is started past its first bytes.
        QByteArray padded = "xx" + ansi;

        TqxXML fromBytes;
        QVERIFY(loadBytes(fromBytes, ansi));
        QVERIFY(!fromBytes.Unicode());
        TqxXML fromString;
        // The string load must build the same tree as the byte load, even though one reports
        // Unicode and the other ANSI.
        QVERIFY(fromString.LoadFromString(ZAnsi(ansi)));
        QVERIFY(fromString.Unicode());
        QCOMPARE(documentFingerprint(fromString), documentFingerprint(fromBytes));
        QCOMPARE(fromBytes.NodeByPath(u"r\\last"_s)->ValueRAW(), u"cut ą"_s);

        // A memory buffer past its start is read from its position.
        QBuffer buffer(&padded);
        buffer.open(QIODevice::ReadOnly);
        buffer.seek(2);
        TqxXML fromPosition;
        QVERIFY(fromPosition.LoadFromStream(buffer));
        // The whole buffer is read, leaving its position at the end.
        QCOMPARE(buffer.pos(), padded.size());
        QCOMPARE(documentFingerprint(fromPosition), documentFingerprint(fromBytes));

        // A buffer in text mode is read as text mode reads it.
        QByteArray lines = "<a>x\r\ny</a>";
        QBuffer textMode(&lines);
        // Text mode turns "\r\n" into "\n" on read, so the value is "x\ny".
        textMode.open(QIODevice::ReadOnly | QIODevice::Text);
        TqxXML fromText;
        QVERIFY(fromText.LoadFromStream(textMode));
        QCOMPARE(fromText.NodeByIndex(0)->ValueRAW(), u"x\ny"_s);
    }

    // A reply cut inside the text of an element loads as true: every element on the way
    // stays open, and the innermost one holds the text read so far.
    void truncatedReplies()
    {
        const QByteArray reply = readFixture(u"check_reply.xml"_s);
        const QString full = ZAnsi(reply);
        // Equal lengths mean one character per byte, so offsets in full are also offsets in reply.
        QCOMPARE(full.size(), reply.size());
        int checked = 0;
        for (qsizetype n = 1; n < full.size(); ++n) {
            // Cuts are kept only when the last tag before them is a start tag that is not closing,
            // special or self-closed.
            const qsizetype open = full.lastIndexOf(u'<', n - 1);
            const qsizetype close = full.lastIndexOf(u'>', n - 1);
            if (open < 0 || close < open || full[open + 1] == u'/' || full[open + 1] == u'?' ||
                full[open + 1] == u'!' || full[close - 1] == u'/')
                continue;
            // The expected value is the trimmed text between that tag's '>' and the cut. Cuts that
            // leave nothing but blanks are skipped.
            const QString text = trimControl(full.mid(close + 1, n - close - 1));
            if (text.isEmpty())
                continue;
            // The element name runs up to the first tab, line break, space, slash or '>'.
            const QString name = full.mid(open + 1).section(QRegularExpression(u"[\\t\\r\\n />]"_s), 0, 0);

            // The same prefix is also checked as UTF-16 with its mark, plus one odd byte.
            const QByteArray wide = utf16Bytes(full.left(n), true) + 'x'; // the odd byte is ignored
            for (const QByteArray &cut : {reply.left(n), wide}) {
                TqxXML xml;
                QVERIFY2(loadBytes(xml, cut), qPrintable(u"cut at %1"_s.arg(n)));
                const TqxXMLNode *node = xml.MainNode();
                QStringList path;
                // Following the last child down leads to the innermost open element, and every
                // element on the way must lack an end tag.
                while (node->Count() > 0) {
                    node = node->NodeByIndex(node->Count() - 1);
                    QVERIFY2(!node->HasEndTag(), qPrintable(u"%1 closed, cut at %2"_s.arg(node->Name()).arg(n)));
                    path << node->Name();
                }
                QCOMPARE(path.constFirst(), u"soapenv:Envelope"_s);
                QCOMPARE(node->Name(), name);
                QCOMPARE(node->ValueRAW(), text);
            }
            ++checked;
        }
        // More than 100 cut points must pass the filter, so that it cannot quietly skip every
        // case.
        QVERIFY(checked > 100);
    }
};

PELMORA_TEST(TestXmlReader)
#include "tst_xmlreader.moc"
