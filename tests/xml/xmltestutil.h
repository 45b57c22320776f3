// SPDX-License-Identifier: MIT
// Helpers shared by the XML test classes.
#pragma once

#include <QByteArray>
#include <QString>

#include "xml/xmldocument.h"

namespace pelmora::test {

// Compact form of a subtree: name, #type (when not an element), @attr=raw, ='value',
// !cdata, (children separated by spaces).
QString dumpNode(const TqxXMLNode &node);
// The top-level nodes of a document in that form, separated by spaces.
QString dumpDocument(const TqxXML &xml);

QByteArray utf16Bytes(const QString &text, bool withMark);
QByteArray readFixture(const QString &name);
QString fixturePath(const QString &name);

bool loadBytes(TqxXML &xml, const QByteArray &bytes, bool forceUnicode = false);
QByteArray saveBytes(TqxXML &xml, bool withoutMark = false);

} // namespace pelmora::test
