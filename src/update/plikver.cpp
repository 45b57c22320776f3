// SPDX-License-Identifier: MIT
#include "update/plikver.h"

#include <QFile>

#include "update/manifest.h"
#include "xml/xmldocument.h"
#include "xml/xmlnode.h"

namespace pelmora {

// Cleared first. An empty name or a missing file gives an empty list without any error.
void TPlikVer::CzytajZPliku(const QString &NazwaPliku)
{
    Clear();
    if (NazwaPliku.isEmpty() || !QFile::exists(NazwaPliku))
        return;
    TqxXML doc;
    doc.LoadFromFile(NazwaPliku);
    // A missing "QXU" root is created empty, so such a document reads as no entries.
    CzytajZXML(*doc.NodeByName(QStringLiteral("QXU"), true));
}

void TPlikVer::ZapiszDoPliku(const QString &NazwaPliku) const
{
    TqxXML doc;
    ZapiszDoXML(*doc.Append(QStringLiteral("QXU")));
    doc.SaveToFile(NazwaPliku);
}

void TPlikVer::CzytajZString(const QString &Value)
{
    Clear();
    TqxXML doc;
    doc.LoadFromString(Value, true);
    CzytajZXML(*doc.NodeByName(QStringLiteral("QXU"), true));
}

QString TPlikVer::ZapiszDoString() const
{
    TqxXML doc;
    ZapiszDoXML(*doc.Append(QStringLiteral("QXU")));
    return doc.SaveToString(true);
}

void TPlikVer::CzytajZXML(const TqxXMLNode &node)
{
    Clear();
    // Every child becomes an entry, whatever its name, and missing ID or Wersja attributes give
    // empty strings. Duplicates are kept, and Znajdz then returns the first.
    for (int i = 0; i < node.Count(); ++i) {
        const TqxXMLNode *entry = node.NodeByIndex(i);
        FItems.push_back(
            std::make_unique<TPlikVerInfo>(entry->Attr().AttrValueDf(QStringLiteral("ID"), QString()),
                                           entry->Attr().AttrValueDf(QStringLiteral("Wersja"), QString())));
    }
}

void TPlikVer::ZapiszDoXML(TqxXMLNode &node) const
{
    for (const auto &item : FItems) {
        TqxXMLNode *entry = node.Append(QStringLiteral("Plik"));
        // Attributes are cleared before appending, so each element carries exactly ID and Wersja.
        entry->Attr().Clear();
        entry->Attr().Append(QStringLiteral("ID"), item->PlikID);
        entry->Attr().Append(QStringLiteral("Wersja"), item->Wersja);
    }
}

TPlikVerInfo *TPlikVer::Znajdz(const QString &PlikID) const
{
    for (const auto &item : FItems) {
        if (RowneID(item->PlikID, PlikID))
            return item.get();
    }
    return nullptr;
}

// An unknown identifier gives an empty version string.
QString TPlikVer::PodajWersje(const QString &PlikID) const
{
    const TPlikVerInfo *item = Znajdz(PlikID);
    return item ? item->Wersja : QString();
}

// A match that ignores ASCII case is updated in place, and its PlikID takes the caller's spelling;
// otherwise a new entry is appended. An existing "app" after UstawWersje("APP", "2.0") is one
// entry, "APP" with "2.0".
void TPlikVer::UstawWersje(const QString &PlikID, const QString &Wersja)
{
    TPlikVerInfo *item = Znajdz(PlikID);
    if (!item) {
        FItems.push_back(std::make_unique<TPlikVerInfo>());
        item = FItems.back().get();
    }
    item->PlikID = PlikID;
    item->Wersja = Wersja;
}

} // namespace pelmora
