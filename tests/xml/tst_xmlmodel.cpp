// SPDX-License-Identifier: MIT
#include <memory>
#include <thread>
#ifndef Q_MOC_RUN
#include <concepts>
#include <utility>
#endif

#include <QLocale>
#include <QTest>

#include "testrunner.h"
#include "xml/xmldocument.h"
#include "xml/xmltext.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Names of the direct children in index order; the tests use it to check ordering after moves and
// path creation.
QStringList childNames(const TqxXMLNode &node)
{
    QStringList names;
    for (int i = 0; i < node.Count(); ++i)
        names.append(node.NodeByIndex(i)->Name());
    return names;
}

#ifndef Q_MOC_RUN
// Narrow text must reach the text overloads; any other pointer must not compile, since it
// would otherwise convert to bool and be stored as "T".
template <typename V>
concept NodeAppends = requires(TqxXMLNode &node, V value) { node.Append(QString(), value); };
template <typename V>
concept AttrAppends = requires(TqxXMLAttrs &attrs, V value) { attrs.Append(QString(), value); };
template <typename V>
concept NodeDefaults = requires(const TqxXMLNode &node, V value) { node.NodeValueDf(QString(), value); };
template <typename V>
concept AttrDefaults = requires(const TqxXMLAttrs &attrs, V value) { attrs.AttrValueDf(QString(), value); };
template <typename V>
concept ValueDefaults = requires(const TqxXMLAttr &attr, V value) { attr.ValueDf(value); };

// Narrow char pointers and char16_t pointers reach the text overloads of Append and NodeValueDf.
static_assert(NodeAppends<const char *> && NodeAppends<char *> && NodeAppends<const char16_t *>);
static_assert(AttrAppends<const char *> && AttrAppends<char *> && AttrAppends<const char16_t *>);
static_assert(NodeDefaults<const char *> && AttrDefaults<const char *>);
// char8_t, wchar_t and QObject pointers have no matching overload, so these calls must not
// compile.
static_assert(!NodeAppends<const char8_t *> && !NodeAppends<const wchar_t *> && !NodeAppends<QObject *>);
static_assert(!AttrAppends<const char8_t *> && !AttrAppends<const wchar_t *> && !AttrAppends<QObject *>);
static_assert(!NodeDefaults<const char8_t *> && !AttrDefaults<const wchar_t *>);
// ValueDf on a single attribute accepts a bool default but has no text-pointer overload.
static_assert(!ValueDefaults<const char *> && !ValueDefaults<const char16_t *> && ValueDefaults<bool>);
// With a narrow literal default, NodeValueDf and AttrValueDf return QString rather than bool.
static_assert(std::same_as<decltype(std::declval<const TqxXMLNode &>().NodeValueDf(QString(), "x")), QString>);
static_assert(std::same_as<decltype(std::declval<const TqxXMLAttrs &>().AttrValueDf(QString(), "x")), QString>);
#endif

} // namespace

class TestXmlModel final : public QObject
{
    Q_OBJECT

private slots:
    // Resets the default locale after each test, so the Polish locale of typedExtWithCommaLocale
    // does not reach typedExtWithPointLocale, which expects "0.1".
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void escape_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("raw");
        // Markup characters become named entities; CR, LF, tab and code 31 become decimal
        // references. Code 0 stays raw and ż passes through unchanged.
        QTest::newRow("markup") << u"a<b & \"c\""_s << u"a&lt;b &amp; &quot;c&quot;"_s;
        QTest::newRow("line break") << u"x\r\ny"_s << u"x&#13;&#10;y"_s;
        QTest::newRow("tab apostrophe gt") << u"\t'>"_s << u"&#9;&apos;&gt;"_s;
        QTest::newRow("code 0 and 31") << QString(QChar(0)) + QChar(31) + u"ż"_s << QString(QChar(0)) + u"&#31;ż"_s;
    }

    void escape()
    {
        QFETCH(QString, value);
        QFETCH(QString, raw);
        // Node values and attribute values share one escaping, and Value() gives back the original
        // text in every row.
        TqxXMLNode node(u"n"_s);
        node.SetValue(value);
        QCOMPARE(node.ValueRAW(), raw);
        QCOMPARE(node.Value(), value);
        TqxXMLAttr attr(u"a"_s, value);
        QCOMPARE(attr.ValueRAW(), raw);
        QCOMPARE(attr.Value(), value);
    }

    void unescape_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("value");
        // Only one level is decoded, so &amp;apos; becomes &apos; and not an apostrophe. Entity
        // names match in any letter case.
        QTest::newRow("one level only") << u"&amp;apos;"_s << u"&apos;"_s;
        QTest::newRow("case ignored") << u"&AMP;&LT;&Gt;&QuOt;"_s << u"&<>\""_s;
        // Hex, zero-padded, printable and &nbsp; references are left literal; only plain decimal
        // references to codes 1 to 31 become characters.
        QTest::newRow("other references kept") << u"&#65;&#x0A;&#09;&nbsp;&#32;"_s << u"&#65;&#x0A;&#09;&nbsp;&#32;"_s;
        QTest::newRow("control references") << u"&#1;&#12;&#31;"_s << QString(QChar(1)) + QChar(12) + QChar(31);
        QTest::newRow("double escaped letter") << u"dost&amp;#281;pu"_s << u"dost&#281;pu"_s;
    }

    void unescape()
    {
        QFETCH(QString, raw);
        QFETCH(QString, value);
        QCOMPARE(UnescapeXMLText(raw), value);
    }

    void replaceAllIgnoreCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("result");
        // An empty pattern, or one longer than the text, leaves the text unchanged.
        QTest::newRow("empty pattern") << u"abc"_s << QString() << u"x"_s << u"abc"_s;
        QTest::newRow("text shorter") << u"ab"_s << u"abc"_s << u"x"_s << u"ab"_s;
        QTest::newRow("case ignored") << u"xAbCyabc"_s << u"abc"_s << u"-"_s << u"x-y-"_s;
        // Matching resumes after each replacement and never overlaps, so "aaaa" with "aa" gives
        // "bb". Case folding also covers Polish letters.
        QTest::newRow("no overlap") << u"aaaa"_s << u"aa"_s << u"b"_s << u"bb"_s;
        QTest::newRow("polish") << u"ŻÓŁW żółw"_s << u"żółw"_s << u"1"_s << u"1 1"_s;
    }

    void replaceAllIgnoreCase()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, result);
        QCOMPARE(ReplaceAllIgnoreCase(text, pattern, replacement), result);
    }

    void typedBool_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // -1: the default
        // "true" and "T" are accepted in any letter case, and so are "false" and "F". "yes", "1",
        // "" and a leading space all fall back to the default.
        for (const char16_t *t : {u"true", u"T", u"TRUE", u"t"})
            QTest::newRow(QString::fromUtf16(t).toUtf8().constData()) << QString::fromUtf16(t) << 1;
        for (const char16_t *f : {u"F", u"false", u"FaLsE"})
            QTest::newRow(QString::fromUtf16(f).toUtf8().constData()) << QString::fromUtf16(f) << 0;
        for (const char16_t *d : {u"yes", u" T", u"1", u""})
            QTest::newRow(("default '" + QString::fromUtf16(d).toUtf8() + "'").constData())
                << QString::fromUtf16(d) << -1;
    }

    void typedBool()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        TqxXMLNode node;
        node.SetValueRAW(raw);
        // GetValueBoolDf(true) separates false from unreadable; ValueBool() gives false for both.
        QCOMPARE(node.GetValueBoolDf(true), expected == -1 ? true : expected == 1);
        QCOMPARE(node.ValueBool(), expected == 1);
    }

    void typedInt()
    {
        TqxXMLNode node;
        // 5000000000 does not fit in 32 bits, so this checks the 64-bit round trip.
        node.SetValueInt(5000000000);
        QCOMPARE(node.ValueRAW(), u"5000000000"_s);
        QCOMPARE(node.ValueInt(), 5000000000);
        node.SetValueInt(-42);
        QCOMPARE(node.ValueRAW(), u"-42"_s);
        // Trailing letters, empty text, a fraction, a leading space and 2^63 (one past the qint64
        // maximum) all give the default.
        for (const QString &bad : {u"12abc"_s, u""_s, u"1.5"_s, u"9223372036854775808"_s, u" 1"_s}) {
            node.SetValueRAW(bad);
            QCOMPARE(node.GetValueIntDf(7), 7);
        }
        // The qint64 minimum parses exactly, and a leading '+' is accepted.
        node.SetValueRAW(u"-9223372036854775808"_s);
        QCOMPARE(node.ValueInt(), std::numeric_limits<qint64>::min());
        node.SetValueRAW(u"+12"_s);
        QCOMPARE(node.ValueInt(), 12);
    }

    void typedExtWithCommaLocale()
    {
        // Under the Polish locale, reading accepts both '.' and ',' while writing uses the
        // locale's comma.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        TqxXMLNode node;
        node.SetValueRAW(u"1.5"_s);
        QCOMPARE(double(node.ValueExt()), 1.5);
        node.SetValueRAW(u"1,5"_s);
        QCOMPARE(double(node.ValueExt()), 1.5);
        node.SetValueExt(1.5L);
        QCOMPARE(node.ValueRAW(), u"1,5"_s);
        node.SetValueRAW(u"x"_s);
        QCOMPARE(double(node.GetValueExtDf(2.5L)), 2.5);
    }

    void typedExtWithPointLocale()
    {
        // Under the C locale, writing uses a point, yet reading still accepts a comma. 1e20
        // round-trips to the same double.
        TqxXMLNode node;
        node.SetValueExt(0.1L);
        QCOMPARE(node.ValueRAW(), u"0.1"_s);
        node.SetValueRAW(u"2,25"_s);
        QCOMPARE(double(node.ValueExt()), 2.25);
        node.SetValueExt(1e20L);
        QCOMPARE(double(node.ValueExt()), 1e20);
    }

    void nameLookup()
    {
        // Name lookup ignores letter case, Polish letters included, and a failed lookup creates
        // nothing, so Count stays 2.
        TqxXMLNode root;
        root.Append(u"Login"_s, u"x"_s);
        QCOMPARE(root.NodeByName(u"LOGIN"_s, false, TqxXMLNodeType::nNormal, false)->Value(), u"x"_s);
        QCOMPARE(root.NodeByName(u"login"_s)->Name(), u"Login"_s);
        root.Append(u"Żółw"_s);
        QVERIFY(root.NodeByName(u"ŻÓŁW"_s));
        QCOMPARE(root.NodeByName(u"Plik"_s), nullptr);
        QCOMPARE(root.Count(), 2);
    }

    void occurrenceCreatesOne()
    {
        TqxXMLNode root;
        root.Append(u"Plik"_s);
        // Asking to create occurrence 3 when only one "Plik" exists appends a single node at index
        // 1 and returns it; it does not add enough nodes to reach occurrence 3.
        TqxXMLNode *created = root.NodeByName(u"Plik"_s, 3, true, TqxXMLNodeType::nNormal, false);
        QCOMPARE(root.Count(), 2);
        QCOMPARE(root.NodeByIndex(1), created);
    }

    void checkNodeType()
    {
        TqxXMLNode root;
        root.Append(u"xml"_s, TqxXMLNodeType::nNormal);
        root.Append(u"xml"_s, TqxXMLNodeType::nSpec);
        // The number is a zero-based occurrence, not a start index. With the type check on, only
        // nSpec nodes count, so occurrence 1 of nSpec "xml" does not exist.
        QCOMPARE(root.FindIndex(u"xml"_s, 0, TqxXMLNodeType::nSpec, true), 1);
        QCOMPARE(root.FindIndex(u"xml"_s, 1, TqxXMLNodeType::nSpec, false), 1);
        QCOMPARE(root.FindIndex(u"xml"_s, 1, TqxXMLNodeType::nSpec, true), -1);
        // The pointer overload gives the child's index, or -1 for a node that is not a child.
        QCOMPARE(root.FindIndex(root.NodeByIndex(1)), 1);
        TqxXMLNode stranger;
        QCOMPARE(root.FindIndex(&stranger), -1);
    }

    void nodeByPath()
    {
        TqxXMLNode root;
        root.Append(u"a"_s);
        // A backslash separates levels and ">n" picks the zero-based occurrence, so "a>1\b" needs
        // a second "a" with a child "b".
        QCOMPARE(root.NodeByPath(u"a>1\\b"_s), nullptr);
        TqxXMLNode *b = root.Append(u"a"_s)->Append(u"b"_s);
        QCOMPARE(root.NodeByPath(u"a>1\\b"_s), b);
        // Path lookup ignores letter case and a trailing backslash. An empty path gives null even
        // when creation is asked for.
        QCOMPARE(root.NodeByPath(u"A>1\\B\\"_s), b);
        QCOMPARE(root.NodeByPath(u""_s, true), nullptr);
        // A non-numeric occurrence such as ">x" is taken as the first one.
        QCOMPARE(root.NodeByPath(u"a>x"_s), root.NodeByIndex(0));
        // Creating occurrence 2 of Plik adds only one Plik, so the path without ">2" then reaches
        // the same node.
        TqxXMLNode *made = root.NodeByPath(u"Pliki\\Plik>2\\Wersja"_s, true);
        QVERIFY(made);
        QCOMPARE(made->Name(), u"Wersja"_s);
        QCOMPARE(root.NodeByPath(u"Pliki\\Plik\\Wersja"_s), made);
        // The empty segment between the two backslashes creates a child with an empty name under
        // the first "a", and "c" goes beneath that child.
        QVERIFY(root.NodeByPath(u"a\\\\c"_s, true));
        QCOMPARE(childNames(*root.NodeByIndex(0)), QStringList{u""_s});
    }

    void nodeByAttr()
    {
        TqxXMLNode root;
        TqxXMLNode *item = root.Append(u"Item"_s);
        item->Attr().Append(u"id"_s, u"X1"_s);
        // Attribute names and values both match in any letter case. Empty name and value lists
        // match the first node with the right name.
        QCOMPARE(root.NodeByAttr(u"Item"_s, {u"ID"_s}, {u"x1"_s}), item);
        QCOMPARE(root.NodeByAttr(u"Item"_s, {u"ID"_s}, {u"x2"_s}), nullptr);
        // With a name but no value, creation is refused and null comes back.
        QCOMPARE(root.NodeByAttr(u"Item"_s, {u"ID"_s}, {}, true), nullptr);
        QCOMPARE(root.NodeByAttr(u"Item"_s, {}, {}), item);
        // No Item has "k", so a new Item is appended. "k" and "K" collapse into one attribute that
        // keeps the last value, stored escaped as a&amp;b.
        TqxXMLNode *made = root.NodeByAttr(u"Item"_s, {u"k"_s, u"K"_s}, {u"1"_s, u"a&b"_s}, true);
        QCOMPARE(root.Count(), 2);
        QCOMPARE(made->Attr().Count(), 1);
        QCOMPARE(made->Attr().AttrByIndex(0)->ValueRAW(), u"a&amp;b"_s);
    }

    void findNode()
    {
        TqxXMLNode root;
        TqxXMLNode *a = root.Append(u"a"_s);
        TqxXMLNode *deep = a->Append(u"b"_s)->Append(u"t"_s);
        deep->Attr().Append(u"n"_s, u"1"_s);
        TqxXMLNode *later = root.Append(u"c"_s)->Append(u"t"_s);
        later->Attr().Append(u"n"_s, u"1"_s);
        // Without recursion only direct children are searched, and both "t" nodes are
        // grandchildren. With recursion the search is depth-first in child order, so the deeper
        // a\b\t is found before c\t.
        QCOMPARE(root.FindNode(u"t"_s, {u"n"_s}, {u"1"_s}, false), nullptr);
        QCOMPARE(root.FindNode(u"t"_s, {u"n"_s}, {u"1"_s}, true), deep);
    }

    void moveToIndex_data()
    {
        QTest::addColumn<int>("child");
        QTest::addColumn<int>("dest");
        QTest::addColumn<QStringList>("order");
        // dest is the child's final index. An index past the end (3 of 3) or the same index leaves
        // the order unchanged.
        QTest::newRow("last to front") << 2 << 0 << QStringList{u"c"_s, u"a"_s, u"b"_s};
        QTest::newRow("first to back") << 0 << 2 << QStringList{u"b"_s, u"c"_s, u"a"_s};
        QTest::newRow("outside") << 0 << 3 << QStringList{u"a"_s, u"b"_s, u"c"_s};
        QTest::newRow("same place") << 1 << 1 << QStringList{u"a"_s, u"b"_s, u"c"_s};
    }

    void moveToIndex()
    {
        QFETCH(int, child);
        QFETCH(int, dest);
        QFETCH(QStringList, order);
        TqxXMLNode root;
        for (const QString &n : {u"a"_s, u"b"_s, u"c"_s})
            root.Append(n);
        root.MoveToIndex(root.NodeByIndex(child), dest);
        QCOMPARE(childNames(root), order);
    }

    void clearKeepsNameAndCData()
    {
        // Clear drops the value, the attributes and the children, but keeps the name, the node
        // type and CData.
        TqxXMLNode node(u"n"_s, TqxXMLNodeType::nSpecEx);
        node.SetValue(u"v"_s);
        node.SetCData(u"cd"_s);
        node.Attr().Append(u"a"_s, u"1"_s);
        node.Append(u"child"_s);
        node.Clear();
        QCOMPARE(node.Name(), u"n"_s);
        QCOMPARE(node.CData(), u"cd"_s);
        QCOMPARE(node.NodeType(), TqxXMLNodeType::nSpecEx);
        QCOMPARE(node.Count(), 0);
        QCOMPARE(node.Attr().Count(), 0);
        QVERIFY(node.ValueRAW().isEmpty());
    }

    void attributes()
    {
        TqxXMLAttrs attrs;
        attrs.Append(u"a"_s, u"1"_s);
        // Append keeps names that differ only in case, so "a" and "A" both exist and occurrence 1
        // of "a" is index 1. A bool is stored as "T".
        attrs.Append(u"A"_s, true);
        attrs.Append(u"b"_s, qint64(-3));
        attrs.Append(u"c"_s, 2.5);
        QCOMPARE(attrs.FindIndex(u"a"_s, 1), 1);
        QCOMPARE(attrs.AttrByName(u"A"_s, 1, false)->ValueRAW(), u"T"_s);
        QCOMPARE(attrs.AttrValueDf(u"b"_s, 0), -3);
        QCOMPARE(double(attrs.AttrValueDf(u"c"_s, 0.0)), 2.5);
        QCOMPARE(attrs.AttrValueDf(u"a"_s, u"x"_s), u"1"_s);
        QCOMPARE(attrs.AttrValueDf(u"zz"_s, u"x"_s), u"x"_s);
        // "1" is not a boolean text, so the false default is returned.
        QCOMPARE(attrs.AttrValueDf(u"a"_s, false), false);
        QCOMPARE(attrs.AttrByIndex(9), nullptr);
        // An out-of-range Delete is ignored. DeleteByName removes the first match in any case,
        // "a", which leaves "A" ("T") at index 0.
        attrs.Delete(9);
        attrs.DeleteByName(u"A"_s);
        QCOMPARE(attrs.Count(), 3);
        QCOMPARE(attrs.AttrByIndex(0)->ValueRAW(), u"T"_s);
        // Passing true creates a missing attribute and appends it.
        QVERIFY(attrs.AttrByName(u"new"_s, true));
        QCOMPARE(attrs.Count(), 4);
        attrs.Clear();
        QCOMPARE(attrs.Count(), 0);
    }

    void narrowTextIsText()
    {
        TqxXML xml;
        TqxXMLNode *root = xml.Node(u"r"_s);
        const char *pointer = "F";
        // A narrow literal is read as UTF-8 text, and the pointer "F" is stored as the text "F"
        // rather than as a bool.
        root->Append(u"literal"_s, "żółw & co");
        root->Append(u"pointer"_s, pointer);
        QCOMPARE(root->NodeByName(u"literal"_s)->Value(), u"żółw & co"_s);
        QCOMPARE(root->NodeByName(u"pointer"_s)->ValueRAW(), u"F"_s);
        QCOMPARE(root->NodeValueDf(u"literal"_s, "x"), u"żółw & co"_s);
        QCOMPARE(root->NodeValueDf(u"missing"_s, "domyślny"), u"domyślny"_s);

        TqxXMLAttrs &attrs = root->Attr();
        attrs.Append(u"a"_s, "tekst");
        attrs.Append(u"b"_s, pointer);
        QCOMPARE(attrs.AttrByName(u"a"_s)->ValueRAW(), u"tekst"_s);
        QCOMPARE(attrs.AttrByName(u"b"_s)->ValueRAW(), u"F"_s);
        QCOMPARE(attrs.AttrValueDf(u"a"_s, "x"), u"tekst"_s);
        QCOMPARE(attrs.AttrValueDf(u"missing"_s, "x"), u"x"_s);
    }

    void nodeValueDfAndDelete()
    {
        TqxXML xml;
        TqxXMLNode *root = xml.Node(u"r"_s);
        root->Append(u"n"_s, 12);
        root->Append(u"s"_s, u"a&b"_s);
        // The type of the default picks the conversion, and the name "N" finds "n" in any case.
        QCOMPARE(root->NodeValueDf(u"N"_s, 0), 12);
        QCOMPARE(root->NodeValueDf(u"s"_s, u""_s), u"a&b"_s);
        QCOMPARE(root->NodeValueDf(u"none"_s, true), true);
        root->DeleteByName(u"N"_s);
        QCOMPARE(root->Count(), 1);
        // Node() returns the existing root when the name matches in any case, so no second root is
        // made.
        QCOMPARE(xml.Node(u"R"_s), root);
        QCOMPARE(xml.Count(), 1);
        // AddInfoNode appends an nSpec node named "xml" after the root; a second call returns that
        // same node.
        TqxXMLNode *info = xml.AddInfoNode();
        QCOMPARE(info->NodeType(), TqxXMLNodeType::nSpec);
        QCOMPARE(xml.AddInfoNode(), info);
        QCOMPARE(xml.FindIndex(u"xml"_s), 1);
        xml.Clear();
        QCOMPARE(xml.Count(), 0);
    }

    // Freed nodes and attributes are recycled per thread; a tree may still be built on
    // one thread and freed on another, before or after that thread ends.
    void nodesFreedOnAnotherThread()
    {
        const auto build = [] {
            auto root = std::make_unique<TqxXMLNode>(u"r"_s);
            for (int i = 0; i < 2000; ++i)
                root->Append(u"n"_s, i)->Attr().Append(u"a"_s, i);
            return root;
        };
        std::unique_ptr<TqxXMLNode> fromWorker;
        // The tree is built on a worker thread and freed on the main thread after that worker has
        // ended.
        std::thread([&] { fromWorker = build(); }).join();
        QCOMPARE(fromWorker->NodeByIndex(1999)->Attr().AttrValueDf(u"a"_s, 0), 1999);
        fromWorker.reset();
        std::unique_ptr<TqxXMLNode> fromMain = build();
        // A tree built on the main thread is freed on a worker, which then builds a new tree on
        // that same thread.
        std::thread([&] {
            fromMain.reset();
            fromWorker = build();
        }).join();
        fromWorker.reset();
        TqxXML xml;
        // After those cross-thread frees, parsing and lookup still work on the main thread.
        QVERIFY(xml.LoadFromString(u"<r><n a='1'>x</n></r>"_s, true));
        QCOMPARE(xml.NodeByName(u"r"_s)->NodeByName(u"n"_s)->Attr().AttrValueDf(u"a"_s, 0), 1);
    }
};

PELMORA_TEST(TestXmlModel)
#include "tst_xmlmodel.moc"
