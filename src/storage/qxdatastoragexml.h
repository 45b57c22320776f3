// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "storage/qxstorage.h"

namespace pelmora {

class TqxXML;
class TqxXMLNode;

using TOnDataSaveCzytZap = std::function<void(QObject *Sender, TqxXML *xml, TqxXMLNode *node)>;

// One pass of the XML backend: the section, the kind and its element.
struct TPlik final : TPrzebieg
{
    QString Sekcja;
    TTypDanychZap typ = TTypDanychZap::tzKomponenty;
    TqxXMLNode *nBiez = nullptr;
};

// The storage component the program's windows carry: one section per window in the shared
// settings file. Create it with the window as owner; the window's object name is the section.
class TQXDataStorageXml : public TQXStorage
{
    Q_OBJECT

public:
    explicit TQXDataStorageXml(QObject *owner);
    ~TQXDataStorageXml() override;

    TOnDataSaveCzytZap OnCzytajZmienne;
    TOnDataSaveCzytZap OnZapiszZmienne;
    TOnDataSaveCzytZap OnCzytajZmienneGlobal;
    TOnDataSaveCzytZap OnZapiszZmienneGlobal;

    // Access to the shared document for code without a storage at hand.
    static TqxXMLNode *GetSekcjaNode(const QString &Sekcja);
    TqxXMLNode *GetDataNode();
    static void ZapiszDoPliku();
    static void UstawKlucz(const QString &klucz);

protected:
    void UstawNazwePliku() override;
    bool OtworzPlik(const QString &NazwaPliku, std::unique_ptr<TPrzebieg> &plik, bool doZapisu) override;
    bool WybierzTyp(TPrzebieg &plik, TTypDanychZap typ) override;
    void ZapiszWartosc(TPrzebieg &plik, const QString &nazwa, const QString &wartosc) override;
    bool CzytajWartosc(TPrzebieg &plik, const QString &nazwa, QString &wartosc) override;
    void ZamknijPlik(std::unique_ptr<TPrzebieg> &plik, bool doZapisu) override;
    void PoZmiennych(TPrzebieg &plik, bool poZapisie) override;
};

} // namespace pelmora
