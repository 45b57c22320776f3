// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <vector>

#include <QString>

namespace pelmora {

class TqxXMLNode;

// One file's identifier and version string, written as the ID and Wersja attributes of a "Plik"
// element.
struct TPlikVerInfo
{
    TPlikVerInfo() = default;
    TPlikVerInfo(const QString &APlikID, const QString &AWersja) : PlikID(APlikID), Wersja(AWersja) {}
    QString PlikID;
    QString Wersja;
};

// Versions of files that updates installed: the version file beside the program and the
// hidden-update string share this layout.
class TPlikVer
{
public:
    void CzytajZPliku(const QString &NazwaPliku);
    void ZapiszDoPliku(const QString &NazwaPliku) const;
    void CzytajZString(const QString &Value);
    [[nodiscard]] QString ZapiszDoString() const;
    void CzytajZXML(const TqxXMLNode &node);
    void ZapiszDoXML(TqxXMLNode &node) const;
    // Returns a pointer the caller may change even from a const list, since the entries are owned
    // through unique_ptr.
    [[nodiscard]] TPlikVerInfo *Znajdz(const QString &PlikID) const;
    [[nodiscard]] QString PodajWersje(const QString &PlikID) const;
    void UstawWersje(const QString &PlikID, const QString &Wersja);
    void Clear() { FItems.clear(); }
    [[nodiscard]] int Count() const { return int(FItems.size()); }
    // at() checks the index, so an index out of range throws std::out_of_range.
    [[nodiscard]] TPlikVerInfo *Item(int index) const { return FItems.at(std::size_t(index)).get(); }
    void Add(std::unique_ptr<TPlikVerInfo> item) { FItems.push_back(std::move(item)); }

private:
    // Entries in insertion order, which is also the order they are written in.
    std::vector<std::unique_ptr<TPlikVerInfo>> FItems;
};

} // namespace pelmora
