// SPDX-License-Identifier: MIT
#include <cmath>

#include <QLocale>
#include <QTest>

#include "testrunner.h"
#include "util/errors.h"
#include "xml/xmldocument.h"
#include "xml/xmlstorage.h"
#include "xmltestutil.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

// Nested object reached through a pointer property of StoredSample. WriteObject writes it as a
// child node holding its own properties, as in Inner(Text='deep' Level='3'). ReadObject fills the
// object that the getter returns.
class StoredInner final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Text MEMBER m_text)
    Q_PROPERTY(int Level MEMBER m_level)

public:
    QString m_text;
    int m_level = 0;
};

// Holds one property of each kind of value the storage handles. The expected dump in
// writeAndReadBack lists them in declaration order, so writing follows the meta-object's property
// order.
class StoredSample final : public QObject
{
    Q_OBJECT
public:
    enum Kind { kFirst, kSecond, kThird };
    Q_ENUM(Kind)
    enum Member { a = 1, b = 2, c = 4, ab = 3 };
    // Q_FLAG registers the flag type with the meta-object by its key names. The writer relies on
    // those names to emit a value such as a|c as [a,c].
    Q_DECLARE_FLAGS(Members, Member)
    Q_FLAG(Members)

private:
    // These properties sit in the private section. Access specifiers do not apply to Q_PROPERTY,
    // so the meta-object still lists them and WriteObject and ReadObject still see them.
    Q_PROPERTY(int Count MEMBER m_count)
    Q_PROPERTY(bool Visible MEMBER m_visible)
    Q_PROPERTY(Kind Kind MEMBER m_kind)
    Q_PROPERTY(Members Set READ set WRITE setSet)
    Q_PROPERTY(double Ratio MEMBER m_ratio)
    Q_PROPERTY(float Small MEMBER m_small)
    Q_PROPERTY(long double Precise MEMBER m_precise)
    Q_PROPERTY(QString Name MEMBER m_name)
    Q_PROPERTY(QByteArray Ansi MEMBER m_ansi)
    Q_PROPERTY(QChar Letter MEMBER m_letter)
    Q_PROPERTY(qint64 Big MEMBER m_big)
    Q_PROPERTY(QStringList Lines MEMBER m_lines)
    Q_PROPERTY(QVariant Any MEMBER m_any)
    Q_PROPERTY(StoredInner *Inner READ inner)
    Q_PROPERTY(StoredInner *Missing READ missing)

public:
    // Returns the embedded member, so reading fills m_inner in place and no object is created.
    StoredInner *inner() { return &m_inner; }
    // Returns null. Writing still emits an empty Missing node, and reading back with a null target
    // does not throw.
    StoredInner *missing() { return nullptr; }
    Members set() const { return m_set; }
    void setSet(Members value) { m_set = value; }

    int m_count = 0;
    bool m_visible = false;
    Kind m_kind = kFirst;
    // A default-constructed QFlags holds no bits.
    Members m_set;
    double m_ratio = 0;
    float m_small = 0;
    long double m_precise = 0;
    QString m_name;
    QByteArray m_ansi;
    QChar m_letter;
    qint64 m_big = 0;
    QStringList m_lines;
    QVariant m_any;
    StoredInner m_inner;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(StoredSample::Members)

class StoredOwn final : public QObject, public TqxXMLStorageObject
{
    Q_OBJECT
    Q_PROPERTY(int Count MEMBER m_count)

public:
    // Decides whether the Q_PROPERTY values are stored along with the custom node. storageObject
    // shows that it applies to reading as well as writing.
    bool StorePropertiesInXML() const override { return m_storeProperties; }
    // The dump "(own='mine' Count='4')" shows that this custom node is written before the
    // properties.
    void SaveToXMLNode(TqxXMLNode &Node) override { Node.Append(u"own"_s, m_own); }
    // Falls back to an empty string when the node has no own child.
    void LoadFromXMLNode(TqxXMLNode &Node) override { m_own = Node.NodeValueDf(u"own"_s, QString()); }

    bool m_storeProperties = true;
    QString m_own;
    int m_count = 0;
};

class TestXmlStorage final : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, because some tests switch the default locale to Polish and
    // its comma decimal separator must not leak into the next test.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void writeAndReadBack()
    {
        // Under a comma-separator locale the expected dump still shows Ratio='0.1', so numbers are
        // written independently of the default locale.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        StoredSample in;
        in.m_count = 5;
        in.m_visible = true;
        in.m_kind = StoredSample::kThird;
        in.m_set = StoredSample::a | StoredSample::c;
        in.m_ratio = 0.1;
        in.m_small = 1.5f;
        in.m_precise = 1.0L / 3;
        in.m_name = u"a<b"_s;
        // The byte array holds code-page bytes. The expected dump shows them as text (Ansi='żó'),
        // and reading converts them back to the same bytes.
        in.m_ansi = "\xBF\xF3";
        in.m_letter = u'ż';
        in.m_big = -5000000000;
        in.m_lines = {u"x"_s, u"y"_s};
        in.m_any = u"v"_s;
        in.m_inner.m_text = u"deep"_s;
        in.m_inner.m_level = 3;

        TqxXMLNode node(u"obj"_s);
        node.WriteObject(&in);
        // Shows the text forms of each kind. A bool becomes True, an enum its key, flags a
        // bracketed key list, long double 18 significant digits, and '<' an escaped entity. A
        // string list becomes Lines(Items(i…)), an object a child node, and a null object an empty
        // node.
        QCOMPARE(dumpNode(node), u"obj(Count='5' Visible='True' Kind='kThird' Set='[a,c]' Ratio='0.1' Small='1.5' "
                                 u"Precise='0.333333333333333333' Name='a&lt;b' Ansi='żó' Letter='ż' Big='-5000000000' "
                                 u"Lines(Items(i='x' i='y')) "
                                 u"Any='v' Inner(Text='deep' Level='3') Missing)"_s);

        StoredSample out;
        // Pre-filled so the comparison below can show that reading a string list appends to it
        // instead of replacing it.
        out.m_lines = {u"z"_s};
        node.ReadObject(&out);
        QCOMPARE(out.m_count, 5);
        QCOMPARE(out.m_visible, true);
        QCOMPARE(out.m_kind, StoredSample::kThird);
        QCOMPARE(out.m_set, in.m_set);
        QCOMPARE(out.m_ratio, 0.1);
        QCOMPARE(out.m_small, 1.5f);
        // Passes only if the long double kept digits beyond a double's precision through the text
        // round trip.
        QVERIFY(out.m_precise != static_cast<long double>(1.0 / 3)); // more digits than a double holds
        QVERIFY(std::fabs(out.m_precise - in.m_precise) < 1e-18L);
        QCOMPARE(out.m_name, u"a<b"_s);
        QCOMPARE(out.m_ansi, in.m_ansi);
        QCOMPARE(out.m_letter, QChar(u'ż'));
        QCOMPARE(out.m_big, -5000000000);
        // The existing "z" stays first and the stored "x" and "y" follow it.
        QCOMPARE(out.m_lines, (QStringList{u"z"_s, u"x"_s, u"y"_s}));
        QCOMPARE(out.m_any, QVariant(u"v"_s));
        QCOMPARE(out.m_inner.m_text, u"deep"_s);
        QCOMPARE(out.m_inner.m_level, 3);
    }

    // Property names and enum keys match without regard to case here ("visible", "KSECOND"). The
    // flag list tolerates spaces and drops the unknown name "nothing". "12x" turns Count into 0
    // rather than keeping 9, and an empty value gives a null QChar. Name has no node, so it stays
    // "kept".
    void lenientReading()
    {
        TqxXMLNode node(u"obj"_s);
        node.Append(u"visible"_s, u"TRUE"_s);
        node.Append(u"Kind"_s, u"KSECOND"_s);
        node.Append(u"Set"_s, u"[ c , a, nothing ]"_s);
        node.Append(u"Count"_s, u"12x"_s);
        node.Append(u"Letter"_s, u""_s);
        StoredSample out;
        out.m_count = 9;
        out.m_letter = u'q';
        out.m_name = u"kept"_s;
        node.ReadObject(&out);
        QCOMPARE(out.m_visible, true);
        QCOMPARE(out.m_kind, StoredSample::kSecond);
        QCOMPARE(out.m_set, StoredSample::a | StoredSample::c);
        QCOMPARE(out.m_count, 0);
        QCOMPARE(out.m_letter, QChar());
        QCOMPARE(out.m_name, u"kept"_s);

        // An unknown key leaves Kind at kSecond, the value the previous read set.
        node.NodeByName(u"Kind"_s)->SetValue(u"none"_s);
        node.ReadObject(&out);
        QCOMPARE(out.m_kind, StoredSample::kSecond);
    }

    void floatsWithEitherSeparator()
    {
        // The period must be accepted both in the C locale and in the Polish locale, whose own
        // separator is a comma.
        for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::Polish, QLocale::Poland)}) {
            QLocale::setDefault(locale);
            TqxXMLNode node;
            node.Append(u"Ratio"_s, u"1.5"_s);
            StoredSample out;
            node.ReadObject(&out);
            QCOMPARE(out.m_ratio, 1.5);
        }
        // A non-numeric float throws Error. This differs from the integer case in lenientReading,
        // where "12x" silently gave 0.
        TqxXMLNode bad;
        bad.Append(u"Ratio"_s, u"abc"_s);
        StoredSample out;
        QVERIFY_THROWS_EXCEPTION(Error, bad.ReadObject(&out));
    }

    void strings()
    {
        TqxXMLNode node;
        // Creates an Items child with one i entry per string.
        node.WriteStrings({u"x"_s, u"y"_s});
        QStringList empty;
        node.ReadStrings(empty);
        QCOMPARE(empty, (QStringList{u"x"_s, u"y"_s}));
        QStringList some{u"z"_s};
        // Reading appends the stored entries after any strings already in the list.
        node.ReadStrings(some);
        QCOMPARE(some, (QStringList{u"z"_s, u"x"_s, u"y"_s}));
        node.WriteStrings({u"w"_s});
        // The count is 3 because the second write adds "w" to the existing Items node next to "x"
        // and "y" instead of replacing them.
        QCOMPARE(node.NodeByName(u"Items"_s)->Count(), 3);
        TqxXMLNode fresh;
        QStringList none;
        fresh.ReadStrings(none);
        QVERIFY(none.isEmpty());
        // Reading from a node without Items still creates that child, even though the list stays
        // empty.
        QVERIFY(fresh.NodeByName(u"Items"_s));
    }

    void storageObject()
    {
        StoredOwn in;
        in.m_own = u"mine"_s;
        in.m_count = 4;
        TqxXMLNode node;
        node.WriteObject(&in);
        // The dump starts with "(" because a default-constructed node has an empty name.
        QCOMPARE(dumpNode(node), u"(own='mine' Count='4')"_s);

        in.m_storeProperties = false;
        TqxXMLNode ownOnly;
        ownOnly.WriteObject(&in);
        QCOMPARE(dumpNode(ownOnly), u"(own='mine')"_s);

        StoredOwn out;
        out.m_storeProperties = false;
        // The node does hold Count='4', but with the flag off on the reading side only the custom
        // node is applied.
        node.ReadObject(&out);
        QCOMPARE(out.m_own, u"mine"_s);
        QCOMPARE(out.m_count, 0);
        out.m_storeProperties = true;
        node.ReadObject(&out);
        QCOMPARE(out.m_count, 4);
        // A null object is accepted in both directions without throwing.
        node.WriteObject(nullptr);
        node.ReadObject(nullptr);
    }
};

PELMORA_TEST(TestXmlStorage)
#include "tst_xmlstorage.moc"
