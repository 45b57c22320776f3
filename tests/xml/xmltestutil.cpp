// SPDX-License-Identifier: MIT
#include "xmltestutil.h"

#include <QBuffer>
#include <QFile>

namespace pelmora::test {

// Expected strings in the tests use this form. Attributes show raw values, and the value and CDATA
// appear only when non-empty, so an empty node shows just its name.
QString dumpNode(const TqxXMLNode &node)
{
    QString out = node.Name();
    if (node.NodeType() != TqxXMLNodeType::nNormal)
        out += u'#' + QString::number(int(node.NodeType()));
    for (int i = 0; i < node.Attr().Count(); ++i) {
        const TqxXMLAttr *attr = node.Attr().AttrByIndex(i);
        out += u'@' + attr->Name() + u'=' + attr->ValueRAW();
    }
    if (!node.ValueRAW().isEmpty())
        out += QStringLiteral("='") + node.ValueRAW() + u'\'';
    if (!node.CData().isEmpty())
        out += u'!' + node.CData();
    if (node.Count() > 0) {
        QStringList children;
        for (int i = 0; i < node.Count(); ++i)
            children.append(dumpNode(*node.NodeByIndex(i)));
        out += u'(' + children.join(u' ') + u')';
    }
    return out;
}

QString dumpDocument(const TqxXML &xml)
{
    QStringList top;
    for (int i = 0; i < xml.Count(); ++i)
        top.append(dumpNode(*xml.NodeByIndex(i)));
    return top.join(u' ');
}

// Writes each UTF-16 code unit low byte first, after an optional FF FE mark, to match saveBytes
// output for Unicode documents.
QByteArray utf16Bytes(const QString &text, bool withMark)
{
    QByteArray out = withMark ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar ch : text) {
        out.append(char(ch.unicode() & 0xFF));
        out.append(char(ch.unicode() >> 8));
    }
    return out;
}

QString fixturePath(const QString &name)
{
    // PELMORA_XML_TESTDATA must expand to a string literal so it can be joined with "/" at compile
    // time.
    return QStringLiteral(PELMORA_XML_TESTDATA "/") + name;
}

QByteArray readFixture(const QString &name)
{
    QFile file(fixturePath(name));
    // A missing file gives an empty array rather than an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool loadBytes(TqxXML &xml, const QByteArray &bytes, bool forceUnicode)
{
    // QBuffer needs a non-const QByteArray, so the input is copied.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return xml.LoadFromStream(buffer, forceUnicode);
}

QByteArray saveBytes(TqxXML &xml, bool withoutMark)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    xml.SaveToStream(buffer, withoutMark);
    return out;
}

} // namespace pelmora::test
