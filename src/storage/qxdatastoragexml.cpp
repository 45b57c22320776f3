// SPDX-License-Identifier: MIT
#include "storage/qxdatastoragexml.h"

#include "xml/xmldocument.h"

namespace pelmora {

namespace {

// The element a value lives in: a direct child, or for component properties
// "Component.Property" the grandchild. Null when the name does not split or a step is missing.
TqxXMLNode *valueNode(TPlik &plik, const QString &nazwa, bool create)
{
    // Null when WybierzTyp found no node for this run.
    if (!plik.nBiez)
        return nullptr;
    if (plik.typ != TTypDanychZap::tzKomponenty)
        return plik.nBiez->NodeByName(nazwa, create);
    const qsizetype dot = nazwa.indexOf(QLatin1Char('.'));
    // A dot at the start or end is rejected. "Edit1.Text" gives component Edit1 and property Text;
    // "a.b.c" gives component a and property "b.c".
    if (dot <= 0 || dot == nazwa.size() - 1)
        return nullptr;
    // With create false a missing step gives null, so reading never adds elements.
    TqxXMLNode *component = plik.nBiez->NodeByName(nazwa.left(dot), create);
    return component ? component->NodeByName(nazwa.mid(dot + 1), create) : nullptr;
}

} // namespace

TQXDataStorageXml::TQXDataStorageXml(QObject *owner) : TQXStorage(owner)
{
    FPrzesunOknoJesliZaEkranem = true;
    UstawNazwePliku();
}

TQXDataStorageXml::~TQXDataStorageXml() = default;

TqxXMLNode *TQXDataStorageXml::GetSekcjaNode(const QString &Sekcja)
{
    TQXDataStorageXml_WspolnyXML &shared = WspolnyXML();
    // Null when the shared document is not there or no section is named.
    if (!shared.MaDokument() || Sekcja.isEmpty())
        return nullptr;
    return shared.xml()->Node(Sekcja);
}

TqxXMLNode *TQXDataStorageXml::GetDataNode()
{
    return WspolnyXML().GetNode(Sekcja(), TTypDanychZap::tzUserData);
}

void TQXDataStorageXml::ZapiszDoPliku()
{
    WspolnyXML().Zapisz();
}

void TQXDataStorageXml::UstawKlucz(const QString &klucz)
{
    WspolnyXML().SetKlucz(klucz);
}

void TQXDataStorageXml::UstawNazwePliku()
{
    FNazwaPliku = WspolnyXML().NazwaPliku();
}

// No file is opened: the run only records this storage's section. The name and flag are ignored,
// and it always succeeds.
bool TQXDataStorageXml::OtworzPlik(const QString &, std::unique_ptr<TPrzebieg> &plik, bool)
{
    auto p = std::make_unique<TPlik>();
    p->Sekcja = Sekcja();
    plik = std::move(p);
    return true;
}

bool TQXDataStorageXml::WybierzTyp(TPrzebieg &przebieg, TTypDanychZap typ)
{
    auto &plik = static_cast<TPlik &>(przebieg);
    plik.typ = typ;
    // The node is looked up again for each data type, so one run can switch types.
    plik.nBiez = WspolnyXML().GetNode(plik.Sekcja, typ);
    // A window without a name has no section to keep its data in.
    return plik.nBiez != nullptr;
}

void TQXDataStorageXml::ZapiszWartosc(TPrzebieg &przebieg, const QString &nazwa, const QString &wartosc)
{
    // Writing creates missing elements; when no node comes back, the value is dropped silently.
    if (TqxXMLNode *node = valueNode(static_cast<TPlik &>(przebieg), nazwa, true))
        node->SetValue(wartosc);
}

bool TQXDataStorageXml::CzytajWartosc(TPrzebieg &przebieg, const QString &nazwa, QString &wartosc)
{
    TqxXMLNode *node = valueNode(static_cast<TPlik &>(przebieg), nazwa, false);
    // On false, wartosc keeps what the caller had in it.
    if (!node)
        return false;
    wartosc = node->Value();
    return true;
}

void TQXDataStorageXml::ZamknijPlik(std::unique_ptr<TPrzebieg> &plik, bool)
{
    // Frees the TPlik made by OtworzPlik.
    plik.reset();
}

void TQXDataStorageXml::PoZmiennych(TPrzebieg &przebieg, bool poZapisie)
{
    auto &plik = static_cast<TPlik &>(przebieg);
    if (!plik.nBiez)
        return;
    TQXDataStorageXml_WspolnyXML &shared = WspolnyXML();
    // After a save, the callbacks run window-level then global; before a read, the order is
    // reversed: global first, then window-level.
    if (poZapisie) {
        if (OnZapiszZmienne)
            OnZapiszZmienne(this, shared.xml(), plik.nBiez);
        if (OnZapiszZmienneGlobal)
            OnZapiszZmienneGlobal(this, shared.xml(), shared.GetGlobalNode());
    } else {
        if (OnCzytajZmienneGlobal)
            OnCzytajZmienneGlobal(this, shared.xml(), shared.GetGlobalNode());
        if (OnCzytajZmienne)
            OnCzytajZmienne(this, shared.xml(), plik.nBiez);
    }
}

} // namespace pelmora
