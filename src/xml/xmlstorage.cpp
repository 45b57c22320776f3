// SPDX-License-Identifier: MIT
#include "xml/xmlstorage.h"

#include <array>
#include <charconv>

#include <QLocale>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <QRegularExpression>
#include <QVariant>

#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmlnode.h"
#include "xml/xmltext.h"

namespace pelmora {
namespace {

// These are the node names that WriteStrings and ReadStrings use for a string list and its
// entries.
const QString kItems = QStringLiteral("Items");
const QString kItem = QStringLiteral("i");

// std::to_chars always writes '.' whatever the locale, and general format drops trailing zeros.
// For example, 0.1f at precision 7 gives "0.1", and 1e20 gives "1e+20".
template <typename Float> QString floatText(Float value, int precision)
{
    std::array<char, 80> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, precision);
    return QString::fromLatin1(buf.data(), res.ptr - buf.data());
}

// A '.' is swapped for the decimal separator so that C-form text passes the locale check. Group
// separators are rejected, and a failed parse throws Error naming the text.
long double parseFloat(const QString &text)
{
    QString t = text;
    const qsizetype dot = t.indexOf(u'.');
    if (dot >= 0)
        t.replace(dot, 1, xmlvalue::decimalSeparator());
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(t, &ok);
    if (!ok)
        throw Error(QStringLiteral("\"%1\" nie jest poprawną wartością zmiennoprzecinkową").arg(text));
    // The locale checked the text; long double digits beyond a double's come from a
    // second, exact parse of the same number in C form.
    const QByteArray c = QString(t).replace(xmlvalue::decimalSeparator(), u'.').toLatin1();
    long double precise = 0;
    const auto res = std::from_chars(c.constData(), c.constData() + c.size(), precise);
    // When the C-form parse fails or leaves characters unread, the double from the locale parse is
    // returned.
    return (res.ec == std::errc() && res.ptr == c.constData() + c.size()) ? precise : value;
}

qint64 parseInteger(const QString &text, qint64 min, qint64 max)
{
    const auto value = xmlvalue::toInt(text);
    // Unparseable or out-of-range text gives 0, not an error. For example, "70000" read as a Short
    // gives 0.
    return (value && *value >= min && *value <= max) ? *value : 0;
}

bool isStringListType(QMetaType type)
{
    return type == QMetaType::fromType<QStringList>();
}

// Written text of a property that is stored as a node value; nullopt for kinds
// that are skipped.
std::optional<QString> propertyText(const QObject *obj, const QMetaProperty &prop)
{
    const QVariant value = prop.read(obj);
    // Each set bit among the low 32 that has its own key adds its name. Bits with no single-bit
    // key are dropped, and 0 gives "[]".
    if (prop.isFlagType()) {
        const QMetaEnum meta = prop.enumerator();
        const int bits = value.toInt();
        QStringList names;
        for (int bit = 0; bit < 32; ++bit) {
            if (!(bits & (1 << bit)))
                continue;
            if (const char *key = meta.valueToKey(1 << bit))
                names.append(QString::fromLatin1(key));
        }
        return u'[' + names.join(u',') + u']';
    }
    if (prop.isEnumType()) {
        const char *key = prop.enumerator().valueToKey(value.toInt());
        // An enum value with no key is written as an empty string, not skipped.
        return key ? QString::fromLatin1(key) : QString();
    }
    switch (prop.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toString();
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return ZAnsi(QByteArray(1, value.value<char>()));
    case QMetaType::QChar:
        return QString(value.toChar());
    case QMetaType::Float:
        return floatText(value.toFloat(), 7);
    case QMetaType::Double:
        return floatText(value.toDouble(), 15);
    case QMetaType::QByteArray:
        return ZAnsi(value.toByteArray());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QVariant:
        return value.toString();
    default:
        break;
    }
    if (prop.metaType() == QMetaType::fromType<long double>())
        return floatText(value.value<long double>(), 18);
    // Types without a case get no node at all.
    return std::nullopt;
}

void setFromText(QObject *obj, const QMetaProperty &prop, const QString &text)
{
    // Spaces, commas and brackets separate the names, and only single-bit keys are matched.
    // Unknown names are ignored. "[]" writes 0.
    if (prop.isFlagType()) {
        const QMetaEnum meta = prop.enumerator();
        int bits = 0;
        static const QRegularExpression separators(QStringLiteral("[ ,\\[\\]]"));
        for (const QString &piece : text.split(separators, Qt::SkipEmptyParts)) {
            for (int k = 0; k < meta.keyCount(); ++k) {
                const int v = meta.value(k);
                if (v != 0 && (v & (v - 1)) == 0 && SameXMLName(QString::fromLatin1(meta.key(k)), piece))
                    bits |= v;
            }
        }
        prop.write(obj, bits);
        return;
    }
    if (prop.isEnumType()) {
        const QMetaEnum meta = prop.enumerator();
        for (int k = 0; k < meta.keyCount(); ++k) {
            if (SameXMLName(QString::fromLatin1(meta.key(k)), text)) {
                prop.write(obj, meta.value(k));
                return;
            }
        }
        // Text that names no key leaves the property unchanged, as does a Bool that is neither
        // True nor False.
        return;
    }
    QVariant value;
    switch (prop.metaType().id()) {
    case QMetaType::Bool:
        if (SameXMLName(text, u"True"))
            value = true;
        else if (SameXMLName(text, u"False"))
            value = false;
        else
            return;
        break;
    case QMetaType::Int:
        value = int(parseInteger(text, INT_MIN, INT_MAX));
        break;
    case QMetaType::UInt:
        value = uint(parseInteger(text, 0, UINT_MAX));
        break;
    case QMetaType::Short:
        value = QVariant::fromValue(short(parseInteger(text, SHRT_MIN, SHRT_MAX)));
        break;
    case QMetaType::UShort:
        value = QVariant::fromValue(ushort(parseInteger(text, 0, USHRT_MAX)));
        break;
    case QMetaType::Long:
    case QMetaType::LongLong:
        value = QVariant::fromValue(parseInteger(text, LLONG_MIN, LLONG_MAX));
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The upper bound is LLONG_MAX, so larger unsigned texts read as 0.
        value = QVariant::fromValue(quint64(parseInteger(text, 0, LLONG_MAX)));
        break;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: {
        const QByteArray ansi = NaAnsi(text.left(1));
        // Only the first character is converted. Empty text gives 0.
        value = QVariant::fromValue(ansi.isEmpty() ? char(0) : ansi.front());
        break;
    }
    case QMetaType::QChar:
        value = text.isEmpty() ? QChar() : text.front();
        break;
    case QMetaType::Float:
        value = float(parseFloat(text));
        break;
    case QMetaType::Double:
        value = double(parseFloat(text));
        break;
    case QMetaType::QByteArray:
        value = NaAnsi(text);
        break;
    case QMetaType::QString:
    case QMetaType::QVariant:
        value = text;
        break;
    default:
        // This is the only type outside the switch that is read. Other types are left as they are.
        if (prop.metaType() != QMetaType::fromType<long double>())
            return;
        value = QVariant::fromValue(parseFloat(text));
    }
    prop.write(obj, value);
}

// Published properties: those the class and its bases declare, QObject's own excluded.
template <typename Fn> void forEachProperty(const QObject *obj, Fn fn)
{
    const QMetaObject *meta = obj->metaObject();
    // Counting starts after QObject's own properties, so objectName is never stored.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
        fn(meta->property(i));
}

} // namespace

TqxXMLStorageObject::~TqxXMLStorageObject() = default;

bool TqxXMLStorageObject::StorePropertiesInXML() const
{
    return true;
}

void TqxXMLNode::WriteObject(QObject *obj)
{
    if (!obj)
        return;
    // The object's own hook runs first. Properties are then written only if StorePropertiesInXML
    // allows it.
    if (auto *storage = dynamic_cast<TqxXMLStorageObject *>(obj)) {
        storage->SaveToXMLNode(*this);
        if (!storage->StorePropertiesInXML())
            return;
    }
    forEachProperty(obj, [&](const QMetaProperty &prop) {
        const QString name = QString::fromLatin1(prop.name());
        if (prop.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            // A property that points to an object nests that object's properties under a node
            // named after the property.
            NodeByName(name, true, TqxXMLNodeType::nNormal, false)->WriteObject(prop.read(obj).value<QObject *>());
            return;
        }
        if (isStringListType(prop.metaType())) {
            NodeByName(name, true, TqxXMLNodeType::nNormal, false)->WriteStrings(prop.read(obj).toStringList());
            return;
        }
        if (const auto text = propertyText(obj, prop))
            NodeByName(name, true, TqxXMLNodeType::nNormal, false)->SetValue(*text);
    });
}

void TqxXMLNode::ReadObject(QObject *obj)
{
    if (!obj)
        return;
    if (auto *storage = dynamic_cast<TqxXMLStorageObject *>(obj)) {
        storage->LoadFromXMLNode(*this);
        if (!storage->StorePropertiesInXML())
            return;
    }
    forEachProperty(obj, [&](const QMetaProperty &prop) {
        // A property with no node of its name keeps its current value.
        TqxXMLNode *child = NodeByName(QString::fromLatin1(prop.name()), false, TqxXMLNodeType::nNormal, false);
        if (!child)
            return;
        if (prop.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
            // This fills the object the property already points to. The pointer itself is never
            // written.
            child->ReadObject(prop.read(obj).value<QObject *>());
            return;
        }
        if (isStringListType(prop.metaType())) {
            // ReadStrings appends, so the result starts from the property's current list. For
            // example, a property holding ["a"] and a node item "b" end as ["a", "b"].
            QStringList list = prop.read(obj).toStringList();
            child->ReadStrings(list);
            prop.write(obj, list);
            return;
        }
        setFromText(obj, prop, child->Value());
    });
}

void TqxXMLNode::WriteStrings(const QStringList &ss)
{
    TqxXMLNode *items = NodeByName(kItems, true, TqxXMLNodeType::nNormal, false);
    // Items are appended to whatever the Items node already holds, so writing twice repeats them.
    for (const QString &s : ss)
        items->Append(kItem, s);
}

void TqxXMLNode::ReadStrings(QStringList &ss)
{
    TqxXMLNode *items = NodeByName(kItems, true, TqxXMLNodeType::nNormal, false);
    ss.reserve(ss.size() + items->Count());
    // Values come in child order, from every child of the Items node.
    for (int i = 0; i < items->Count(); ++i)
        ss.append(items->NodeByIndex(i)->Value());
}

} // namespace pelmora
