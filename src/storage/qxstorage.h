// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

#include "storage/wspolnyxml.h"

class QMetaProperty;

namespace pelmora {

class TQXStorage;

enum class TUserItemType { tiString, tiRawData };

// A registered variable: a QString (tiString) or Size raw bytes (tiRawData) at Data.
struct TUserItemStore
{
    QString Nazwa;
    void *Data = nullptr;
    int Size = 0;
    TUserItemType Typ = TUserItemType::tiString;
};
using TItemsUserStore = std::vector<TUserItemStore>;

enum class TSaveReadItem { sriKomponenty = 1, sriZmienne = 2 };
using TSaveReadItemSet = int;
inline constexpr TSaveReadItemSet sriKomponenty = int(TSaveReadItem::sriKomponenty);
inline constexpr TSaveReadItemSet sriZmienne = int(TSaveReadItem::sriZmienne);
inline constexpr TSaveReadItemSet sriWszystko = sriKomponenty | sriZmienne;

using TOnDataSaveWszProc = std::function<void(QObject *Sender)>;

// One read or write pass of a backend.
struct TPrzebieg
{
    virtual ~TPrzebieg() = default;
};

// Window placement as the desktop keeps it: the normal (restored) bounds and the state
// (0 normal, 1 minimised, 2 maximised).
struct TPolozenieOkna
{
    QRect Normalne;
    int Stan = 0;
};

// What the storage needs from the desktop's windows; src/gui supplies it (UruchomUslugiOkien).
// Without it no owner counts as a window and the scale stays at 100.
class TUslugiOkien
{
public:
    virtual ~TUslugiOkien() = default;
    [[nodiscard]] virtual bool JestOknem(QObject *owner) const = 0;
    [[nodiscard]] virtual TPolozenieOkna Polozenie(QObject *okno) const = 0;
    // The user can resize the window (its size is restored even without ZachowajSizeFormy).
    [[nodiscard]] virtual bool ZmiennyRozmiar(QObject *okno) const = 0;
    virtual void UstawRozmiar(QObject *okno, int width, int height) = 0;
    virtual void UstawPozycje(QObject *okno, int left, int top) = 0;
    virtual void UstawStan(QObject *okno, int stan) = 0;
    // The rectangle that bounds all monitors.
    [[nodiscard]] virtual QRect Pulpit() const = 0;
    [[nodiscard]] virtual quint16 Skala() const = 0;
    virtual void UstawSkale(quint16 skala) = 0;
    virtual void SkalujOkno(QObject *okno) = 0;
    [[nodiscard]] virtual double DpiEkranu() const = 0;
    virtual void EdytujSkale(TQXStorage &storage) = 0;
};

// Installs the desktop's window services (not owned; nullptr removes them).
void UstawUslugiOkien(TUslugiOkien *uslugi);
[[nodiscard]] TUslugiOkien *UslugiOkien();

// Moves a window lying wholly outside the desktop back onto it: top and/or left become 0.
[[nodiscard]] QPoint PrzesunNaPulpit(const QRect &okno, const QRect &pulpit);

// Remembers a window's placement, scale, registered variables and chosen properties. It hooks
// the owner's showing (restore) and hiding after a close (store); the data lives in a backend.
class TQXStorage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Aktywny READ Aktywny WRITE SetAktywny)
    Q_PROPERTY(bool AutoSekcja READ AutoSekcja WRITE SetAutoSekcja)
    Q_PROPERTY(bool PrzesunOknoJesliZaEkranem MEMBER FPrzesunOknoJesliZaEkranem)
    Q_PROPERTY(QString Sekcja READ Sekcja WRITE SetSekcja)
    Q_PROPERTY(QStringList Wlasciwosci MEMBER FWlasciwosci)
    Q_PROPERTY(bool TylkoPierwszeShow MEMBER FTylkoPierwszeShow)
    Q_PROPERTY(bool ZachowajPozFormy MEMBER FZachowajPozFormy)
    Q_PROPERTY(bool ZachowajSizeFormy MEMBER FZachowajSizeFormy)
    Q_PROPERTY(bool ZachowajSkaleFormy MEMBER FZachowajSkaleFormy)
    Q_PROPERTY(bool MainDataStorage MEMBER FMainDataStorage)
    Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
    Q_PROPERTY(bool DoAlwaysOnZmianaSkali MEMBER FDoAlwaysOnZmianaSkali)

public:
    explicit TQXStorage(QObject *owner);
    ~TQXStorage() override;

    [[nodiscard]] bool Aktywny() const { return FAktywny; }
    virtual void SetAktywny(bool value) { FAktywny = value; }
    [[nodiscard]] bool AutoSekcja() const { return FAutoSekcja; }
    void SetAutoSekcja(bool value);
    [[nodiscard]] const QString &Sekcja() const { return FSekcja; }
    void SetSekcja(const QString &value);
    [[nodiscard]] int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int value) { FPixelsPerInch = value > 0 ? value : 96; }
    [[nodiscard]] const QString &NazwaPliku() const { return FNazwaPliku; }

    QStringList FWlasciwosci;
    bool FAutoNazwaPliku = true;
    bool FZachowajPozFormy = true;
    bool FZachowajSizeFormy = true;
    bool FZachowajSkaleFormy = true;
    bool FPrzesunOknoJesliZaEkranem = false;
    bool FTylkoPierwszeShow = true;
    bool FMainDataStorage = false;
    bool FDoAlwaysOnZmianaSkali = true;

    TOnDataSaveWszProc BeforeCzytajWsz;
    TOnDataSaveWszProc BeforeZapiszWsz;
    TOnDataSaveWszProc AfterCzytajWsz;
    TOnDataSaveWszProc AfterZapiszWsz;
    TOnDataSaveWszProc AfterZmianaSkali;

    void CzytajWszystko(TSaveReadItemSet ARead);
    virtual void ZapiszWszystko(TSaveReadItemSet ASave);
    void CzytajKomponenty() { CzytajWszystko(sriKomponenty); }
    void ZapiszKomponenty() { ZapiszWszystko(sriKomponenty); }
    void CzytajZmienne() { CzytajWszystko(sriZmienne); }
    void ZapiszZmienne() { ZapiszWszystko(sriZmienne); }

    void DodajZmienna(const QString &Nazwa, void *Data, int Size, TUserItemType Typ);
    void DodajZmienna(const TUserItemStore &item) { DodajZmienna(item.Nazwa, item.Data, item.Size, item.Typ); }
    void DodajZmienna(const QString &Nazwa, QString *tekst) { DodajZmienna(Nazwa, tekst, 0, TUserItemType::tiString); }
    void WyczyscListeZmiennych() { FItemsUserStore.clear(); }
    [[nodiscard]] const TItemsUserStore &Zmienne() const { return FItemsUserStore; }

    // Window scale, 50 to 400 percent; only the MainDataStorage component changes it.
    [[nodiscard]] virtual quint16 SkalaFormy() const;
    virtual void SetSkalaFormy(quint16 value);
    [[nodiscard]] static quint16 SkalaFormy_Min() { return 50; }
    [[nodiscard]] static quint16 SkalaFormy_Max() { return 400; }
    // Shows the scale dialog for this component; always false.
    bool SkalaFormy_Edytuj();
    [[nodiscard]] double SkalaFormyMn(bool UwzglednijDPIEkranu) const;
    [[nodiscard]] int SkalaFormy_Skaluj(int Wart, bool UwzglednijDPIEkranu) const;

    // The restore at showing has happened.
    [[nodiscard]] bool ByloShow() const { return FByloShow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The backend.
    virtual void UstawNazwePliku() = 0;
    virtual bool OtworzPlik(const QString &NazwaPliku, std::unique_ptr<TPrzebieg> &plik, bool doZapisu) = 0;
    virtual bool WybierzTyp(TPrzebieg &plik, TTypDanychZap typ) = 0;
    virtual void ZapiszWartosc(TPrzebieg &plik, const QString &nazwa, const QString &wartosc) = 0;
    virtual bool CzytajWartosc(TPrzebieg &plik, const QString &nazwa, QString &wartosc) = 0;
    virtual void ZamknijPlik(std::unique_ptr<TPrzebieg> &plik, bool doZapisu) = 0;
    virtual void PoZmiennych(TPrzebieg &plik, bool poZapisie) = 0;

    QString FNazwaPliku;
    bool FAktywny = true;

private:
    void OdswiezNazwy();
    int CzytajInt(TPrzebieg &plik, const QString &nazwa, int df);
    void CzytajOkno(TPrzebieg &plik);
    void ZapiszOkno(TPrzebieg &plik);
    void CzytajZmienneListy(TPrzebieg &plik);
    void ZapiszZmienneListy(TPrzebieg &plik);
    void CzytajWlasciwosci(TPrzebieg &plik);
    void ZapiszWlasciwosci(TPrzebieg &plik);
    [[nodiscard]] bool OwnerJestOknem() const;

    QString FSekcja;
    bool FAutoSekcja = true;
    TItemsUserStore FItemsUserStore;
    bool FByloShow = false;
    int FPixelsPerInch = 96;
};

// Property values as stored text, by the property's type (integers, enumerations by name,
// sets as "[a,b]", floating point with ".", texts). Exposed for tests.
namespace qxstorage {
// False when the property's kind is not stored.
[[nodiscard]] bool WlasciwoscNaTekst(const QObject &obj, const QMetaProperty &prop, QString &tekst);
// Throws pelmora::Error for a float text that is not a number.
void TekstNaWlasciwosc(QObject &obj, const QMetaProperty &prop, const QString &tekst);
} // namespace qxstorage

} // namespace pelmora
