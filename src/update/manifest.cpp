// SPDX-License-Identifier: MIT
#include "update/manifest.h"

#include <QBuffer>
#include <QFile>

#include "util/errors.h"
#include "xml/xmldocument.h"
#include "xml/xmlnode.h"

namespace pelmora {

namespace {

// A child's text. With true, a missing child is created, so it reads as an empty value and is also
// added to the node.
QString tekst(TqxXMLNode &node, const QString &name)
{
    return node.NodeByName(name, true)->Value();
}

} // namespace

// Lengths must match first, then each character is compared with only a to z folded. "abc" equals
// "ABC", but "é" and "É" differ.
bool RowneID(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - (u'a' - u'A'));
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - (u'a' - u'A'));
        if (x != y)
            return false;
    }
    return true;
}

// Assigning a default-built object returns every field, Sha256 included, to its initializer.
void TPlikUpdate::Clear()
{
    *this = TPlikUpdate();
}

void TPlikUpdate::CzytajZXML(TqxXMLNode &node)
{
    // Cleared first, so a hash from an earlier read does not survive when this node has none.
    Clear();
    PlikID = tekst(node, QStringLiteral("PlikID"));
    Wersja = tekst(node, QStringLiteral("Wersja"));
    Adres = tekst(node, QStringLiteral("Adres"));
    // Pack is false when the element is missing or is not a boolean.
    Pack = node.NodeByName(QStringLiteral("Pack"), true)->GetValueBoolDf(false);
    PlikPath = tekst(node, QStringLiteral("PlikPath"));
    const qint64 size = node.NodeByName(QStringLiteral("DwnlSize"), true)->GetValueIntDf(0);
    // Read as 64 bits; a value outside int32, such as 3000000000, becomes 0 rather than wrapping
    // to a negative size.
    DwnlSize = (size < INT32_MIN || size > INT32_MAX) ? 0 : qint32(size);
    // Older manifests have no hash; the element is not created then, so a manifest read
    // and written again keeps its layout.
    if (const TqxXMLNode *sha = node.NodeByName(QStringLiteral("Sha256")))
        Sha256 = sha->Value().trimmed().toLower();
}

void TPlikUpdate::ZapiszDoXML(TqxXMLNode &node) const
{
    node.Append(QStringLiteral("PlikID"), PlikID);
    node.Append(QStringLiteral("Wersja"), Wersja);
    node.Append(QStringLiteral("Adres"), Adres);
    node.Append(QStringLiteral("Pack"), Pack);
    node.Append(QStringLiteral("PlikPath"), PlikPath);
    // The value is written as int; reading it back goes through the 64-bit range check above.
    node.Append(QStringLiteral("DwnlSize"), int(DwnlSize));
    if (!Sha256.isEmpty())
        node.Append(QStringLiteral("Sha256"), Sha256);
}

void TPlikiUpdate::CzytajZXML(TqxXMLNode &node)
{
    // Every child of "items" becomes an entry, whatever its element name. ZapiszDoXML always
    // writes the entries as "item".
    Clear();
    TqxXMLNode *items = node.NodeByName(QStringLiteral("items"), true);
    for (int i = 0; i < items->Count(); ++i) {
        auto entry = std::make_unique<TPlikUpdate>();
        entry->CzytajZXML(*items->NodeByIndex(i));
        FItems.push_back(std::move(entry));
    }
}

void TPlikiUpdate::ZapiszDoXML(TqxXMLNode &node) const
{
    // The node is cleared first, so writing into a node that was read before replaces its "items"
    // rather than adding a second one.
    node.Clear();
    TqxXMLNode *items = node.Append(QStringLiteral("items"));
    for (const auto &entry : FItems)
        entry->ZapiszDoXML(*items->Append(QStringLiteral("item")));
}

// With duplicate identifiers the first entry wins; ASCII letter case is ignored.
TPlikUpdate *TPlikiUpdate::Znajdz(const QString &PlikID) const
{
    for (const auto &entry : FItems) {
        if (RowneID(entry->PlikID, PlikID))
            return entry.get();
    }
    return nullptr;
}

// Returns the stored pointer, which stays owned by the list.
TPlikUpdate *TPlikiUpdate::Add(std::unique_ptr<TPlikUpdate> item)
{
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

void TInfoUpdate::CzytajZXML(TqxXMLNode &node)
{
    Clear();
    ProgramID = tekst(node, QStringLiteral("ProgramID"));
}

void TInfoUpdate::ZapiszDoXML(TqxXMLNode &node) const
{
    node.Append(QStringLiteral("ProgramID"), ProgramID);
}

void TDaneUpdate::Clear()
{
    FPliki.Clear();
    Info.Clear();
}

void TDaneUpdate::CzytajZPliku(const QString &NazwaPliku)
{
    QFile file(NazwaPliku);
    // Only a failure to open the file throws here; how bad content is handled is up to TqxXML's
    // loading.
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(NazwaPliku, file.errorString()));
    CzytajZeStrumienia(file);
}

void TDaneUpdate::CzytajZeStrumienia(QIODevice &ms)
{
    TqxXML doc;
    doc.LoadFromStream(ms);
    // A missing "DaneUpdate" root is created empty. The document then reads as an empty ProgramID
    // and no files.
    CzytajZXML(*doc.NodeByName(QStringLiteral("DaneUpdate"), true));
}

void TDaneUpdate::CzytajZBajtow(const QByteArray &bytes)
{
    // QBuffer needs a non-const array, hence the copy; the caller's bytes stay unchanged.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    CzytajZeStrumienia(buffer);
}

void TDaneUpdate::CzytajZXML(TqxXMLNode &node)
{
    // No Clear is needed here: both Info and FPliki clear themselves before reading.
    Info.CzytajZXML(*node.NodeByName(QStringLiteral("Info"), true));
    FPliki.CzytajZXML(*node.NodeByName(QStringLiteral("Pliki"), true));
}

void TDaneUpdate::ZapiszDoXML(TqxXMLNode &node) const
{
    // An existing "Info" or "Pliki" child is reused, otherwise one is created; TPlikiUpdate then
    // clears its node before writing.
    Info.ZapiszDoXML(*node.NodeByName(QStringLiteral("Info"), true));
    FPliki.ZapiszDoXML(*node.NodeByName(QStringLiteral("Pliki"), true));
}

void TDaneUpdate::ZapiszDoPliku(const QString &NazwaPliku, bool ZapiszZPustymi) const
{
    TqxXML doc;
    // ZapiszZPustymi decides whether empty elements and attributes are written. ZapiszDoStrumienia
    // leaves both at the document's defaults.
    doc.SetSaveEmptyNode(ZapiszZPustymi);
    doc.SetSaveEmptyAttr(ZapiszZPustymi);
    ZapiszDoXML(*doc.Append(QStringLiteral("DaneUpdate")));
    doc.SaveToFile(NazwaPliku);
}

void TDaneUpdate::ZapiszDoStrumienia(QIODevice &ms) const
{
    TqxXML doc;
    ZapiszDoXML(*doc.Append(QStringLiteral("DaneUpdate")));
    doc.SaveToStream(ms);
}

} // namespace pelmora
