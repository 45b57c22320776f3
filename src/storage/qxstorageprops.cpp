// SPDX-License-Identifier: MIT
// Chosen properties of the owner's components, stored by name through the meta-object system.
#include <algorithm>
#include <utility>

#include <QMetaEnum>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QVariant>

#include "storage/qxstorage.h"
#include "util/errors.h"

namespace pelmora {

namespace {

// Searches all descendants recursively, not only direct children, and returns the first name
// matching case-insensitively; with duplicate names, the search order decides which one is found.
QObject *findComponent(QObject *owner, const QString &name)
{
    if (!owner)
        return nullptr;
    const QList<QObject *> all = owner->findChildren<QObject *>();
    for (QObject *o : all)
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return o;
    return nullptr;
}

// Matches case-insensitively over the whole property table, inherited properties included, and
// returns the index into that table or -1.
int findProperty(const QObject &obj, const QString &name)
{
    const QMetaObject *mo = obj.metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (QString::fromLatin1(mo->property(i).name()).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Splits "Component.Property" at the first dot; false when a part is empty.
bool splitEntry(const QString &entry, QString &component, QString &property)
{
    // "Form.Edit.Text" splits into component "Form" and property "Edit.Text"; ".Text" and "Edit."
    // are rejected.
    const qsizetype dot = entry.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == entry.size() - 1)
        return false;
    component = entry.left(dot);
    property = entry.mid(dot + 1);
    return true;
}

// Enumerators in ascending value order, so the lowest value wins a name shared by several.
std::vector<std::pair<int, QString>> sortedKeys(const QMetaEnum &e)
{
    std::vector<std::pair<int, QString>> keys;
    for (int i = 0; i < e.keyCount(); ++i)
        keys.emplace_back(e.value(i), QString::fromLatin1(e.key(i)));
    // stable_sort keeps declaration order among enumerators with equal values.
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return keys;
}

// v & (v - 1) clears the lowest set bit, so a zero result means exactly one bit was set: 8 & 7 is
// 0, while 6 & 5 is 4.
bool isSingleBit(uint v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

namespace qxstorage {

// Flags are written bit by bit, naming only enumerators equal to one set bit. Combined enumerators
// never appear, and a bit with no name is dropped. With keys A=1, B=2, C=4, value 5 gives "[A,C]"
// and value 0 gives "[]".
bool WlasciwoscNaTekst(const QObject &obj, const QMetaProperty &prop, QString &tekst)
{
    const QVariant v = prop.read(&obj);
    if (prop.isFlagType()) {
        const QMetaEnum e = prop.enumerator();
        const uint value = v.toUInt();
        QStringList names;
        for (int bit = 0; bit < 32; ++bit) {
            const uint mask = 1u << bit;
            if (!(value & mask))
                continue;
            for (int i = 0; i < e.keyCount(); ++i)
                if (uint(e.value(i)) == mask) {
                    names << QString::fromLatin1(e.key(i));
                    break;
                }
        }
        tekst = QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
        return true;
    }
    if (prop.isEnumType()) {
        // A value without an enumerator gives an empty text, which ZapiszWlasciwosci then leaves
        // out.
        const char *key = prop.enumerator().valueToKey(v.toInt());
        tekst = key ? QString::fromLatin1(key) : QString();
        return true;
    }
    switch (prop.metaType().id()) {
    case QMetaType::Bool:
        // Stored like an enumeration of False and True.
        tekst = v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        tekst = v.toString();
        return true;
    case QMetaType::Char:
    case QMetaType::Char16:
    case QMetaType::QChar:
        tekst = v.toString();
        return true;
    case QMetaType::Float:
        tekst = QString::number(v.toFloat(), 'g', 7);
        return true;
    case QMetaType::Double:
        tekst = QString::number(v.toDouble(), 'g', 15);
        return true;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        tekst = v.toString();
        return true;
    case QMetaType::QVariant:
        tekst = prop.read(&obj).toString();
        return true;
    default:
        return false;
    }
}

// Reading is lenient. Unknown flag words, combined flag names and unknown enumerator names are
// skipped, and a Bool text that is neither True nor False leaves the property unchanged.
void TekstNaWlasciwosc(QObject &obj, const QMetaProperty &prop, const QString &tekst)
{
    if (prop.isFlagType()) {
        const QMetaEnum e = prop.enumerator();
        // Splitting on spaces, commas and brackets accepts "[A,C]", "A C" and "[ a , c ]" alike,
        // since words are matched without case.
        static const QRegularExpression separators(QStringLiteral("[\\s,\\[\\]]+"));
        uint value = 0;
        for (const QString &word : tekst.split(separators, Qt::SkipEmptyParts))
            for (int i = 0; i < e.keyCount(); ++i)
                if (word.compare(QString::fromLatin1(e.key(i)), Qt::CaseInsensitive) == 0) {
                    if (isSingleBit(uint(e.value(i))))
                        value |= uint(e.value(i));
                    break;
                }
        prop.write(&obj, QVariant(int(value)));
        return;
    }
    if (prop.isEnumType()) {
        for (const auto &[value, name] : sortedKeys(prop.enumerator()))
            if (name.compare(tekst, Qt::CaseInsensitive) == 0) {
                prop.write(&obj, QVariant(value));
                return;
            }
        return;
    }
    const QString t = tekst.trimmed();
    switch (prop.metaType().id()) {
    case QMetaType::Bool:
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            prop.write(&obj, true);
        else if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            prop.write(&obj, false);
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::LongLong: {
        const QVariant v(t.toLongLong()); // not a number gives 0
        prop.write(&obj, v);
        return;
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
        // A negative or non-numeric text gives 0 here.
        prop.write(&obj, QVariant(t.toULongLong()));
        return;
    case QMetaType::Char:
    case QMetaType::Char16:
    case QMetaType::QChar:
        // Takes the first character of the untrimmed text, so a leading space is itself the value.
        prop.write(&obj, QVariant(tekst.isEmpty() ? QChar() : tekst.at(0)));
        return;
    case QMetaType::Float:
    case QMetaType::Double: {
        // Stored with "." whatever the locale; the C locale reads exactly that.
        bool ok = false;
        const double d = t.toDouble(&ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' nie jest poprawną wartością zmiennoprzecinkową").arg(tekst));
        prop.write(&obj, d);
        return;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QVariant:
        // String kinds take the untrimmed text, so leading and trailing spaces survive a round
        // trip.
        prop.write(&obj, tekst);
        return;
    default:
        return;
    }
}

} // namespace qxstorage

namespace {

// "Component.Property" of a registered entry, found on the storage's owner; false when the
// entry, the component or the property does not exist.
bool znajdzWlasciwosc(QObject *owner, const QString &entry, QObject *&component, QMetaProperty &prop)
{
    QString componentName, propertyName;
    if (!splitEntry(entry, componentName, propertyName))
        return false;
    component = findComponent(owner, componentName);
    if (!component)
        return false;
    const int index = findProperty(*component, propertyName);
    if (index < 0)
        return false;
    prop = component->metaObject()->property(index);
    return true;
}

} // namespace

// Entries naming no existing component or property, or a kind that is not stored, are skipped. The
// key is built from the component's and property's actual names.
void TQXStorage::ZapiszWlasciwosci(TPrzebieg &plik)
{
    for (const QString &entry : std::as_const(FWlasciwosci)) {
        QObject *component = nullptr;
        QMetaProperty prop;
        if (!znajdzWlasciwosc(parent(), entry, component, prop))
            continue;
        QString tekst;
        if (!qxstorage::WlasciwoscNaTekst(*component, prop, tekst))
            continue;
        const int id = prop.metaType().id();
        // Empty text is written only for text kinds, where empty is a real value. For other kinds
        // it means the value had no name (such as an enum value without an enumerator), and it is
        // left out.
        const bool textKind = !prop.isEnumType() && (id == QMetaType::QString || id == QMetaType::QByteArray ||
                                                     id == QMetaType::QChar || id == QMetaType::Char16);
        if (tekst.isEmpty() && !textKind)
            continue;
        ZapiszWartosc(plik, component->objectName() + QLatin1Char('.') + QString::fromLatin1(prop.name()), tekst);
    }
}

void TQXStorage::CzytajWlasciwosci(TPrzebieg &plik)
{
    for (const QString &entry : std::as_const(FWlasciwosci)) {
        QObject *component = nullptr;
        QMetaProperty prop;
        if (!znajdzWlasciwosc(parent(), entry, component, prop))
            continue;
        QString probe;
        // The probe conversion only filters out kinds that are never stored, so file text is never
        // written into an unsupported property type.
        if (!qxstorage::WlasciwoscNaTekst(*component, prop, probe))
            continue;
        QString tekst;
        if (!CzytajWartosc(plik, entry, tekst))
            continue;
        // A float text that is not a number throws out of this loop, so later entries are not
        // read.
        qxstorage::TekstNaWlasciwosc(*component, prop, tekst);
    }
}

} // namespace pelmora
