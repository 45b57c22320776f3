// SPDX-License-Identifier: MIT
#include "storage/qxstorage.h"

#include <cmath>

#include <QEvent>

namespace pelmora {

namespace {

// The window services shared by every storage. They stay null until UstawUslugiOkien installs
// them, and each desktop call below checks for them before use.
TUslugiOkien *g_uslugi = nullptr;

// Only the low four bits of v pick the digit, so the caller passes the high nibble shifted down
// and the whole byte for the low nibble: byte 0xA7 gives 'A' from 0xA7 >> 4 and '7' from 0xA7 &
// 0xF.
char hexDigit(int v)
{
    return "0123456789ABCDEF"[v & 0xF];
}

} // namespace

void UstawUslugiOkien(TUslugiOkien *uslugi)
{
    g_uslugi = uslugi;
}

TUslugiOkien *UslugiOkien()
{
    return g_uslugi;
}

// Each axis is reset on its own and only when the window lies wholly outside the desktop on that
// axis; partial overlap is kept. Example: desktop (0,0,1920,1080) and window left 2000, width 800,
// top 100, height 600: 2000 >= 1920 so left becomes 0, while top stays 100.
QPoint PrzesunNaPulpit(const QRect &okno, const QRect &pulpit)
{
    // Exclusive right and bottom edges, as the desktop reports its bounds.
    const int desktopRight = pulpit.x() + pulpit.width();
    const int desktopBottom = pulpit.y() + pulpit.height();
    int left = okno.x();
    int top = okno.y();
    // A window whose bottom edge exactly meets the desktop's top (top + height == pulpit.y())
    // counts as outside, since none of its rows is visible.
    if (top + okno.height() <= pulpit.y() || top >= desktopBottom)
        top = 0;
    if (left + okno.width() <= pulpit.x() || left >= desktopRight)
        left = 0;
    return {left, top};
}

// The section starts as the owner's object name. The filter lets the storage see the owner's show
// and hide events before the owner's own handling.
TQXStorage::TQXStorage(QObject *owner) : QObject(owner)
{
    if (owner) {
        FSekcja = owner->objectName();
        owner->installEventFilter(this);
    }
}

// Undoes the installEventFilter of the constructor on the owner.
TQXStorage::~TQXStorage()
{
    if (parent())
        parent()->removeEventFilter(this);
}

void TQXStorage::SetAutoSekcja(bool value)
{
    FAutoSekcja = value;
    if (value)
        FSekcja = parent() ? parent()->objectName() : QString();
}

// While AutoSekcja is on, the given value is ignored and the owner's name is used; turn AutoSekcja
// off first to set a section by hand.
void TQXStorage::SetSekcja(const QString &value)
{
    if (FAutoSekcja)
        FSekcja = parent() ? parent()->objectName() : QString();
    else
        FSekcja = value;
}

bool TQXStorage::OwnerJestOknem() const
{
    return parent() && g_uslugi && g_uslugi->JestOknem(parent());
}

// Always returns false, so the owner still receives every event. Only the owner's non-spontaneous
// Show and Hide act, and only while Aktywny.
bool TQXStorage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != parent() || !FAktywny)
        return false;
    // Restoring from the taskbar is not a new showing.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        // With TylkoPierwszeShow on (the default), only the first showing restores, so showing a
        // hidden window again keeps what the user changed since.
        if (!FTylkoPierwszeShow || !FByloShow) {
            FByloShow = true;
            // An unreadable value must not keep the window from showing; the window's own
            // show handling runs after this filter in every case.
            try {
                CzytajWszystko(sriWszystko);
            } catch (const std::exception &) {
            }
        }
    } else if (event->type() == QEvent::Hide && !event->spontaneous() && OwnerJestOknem()) {
        // A window hides when it was allowed to close (a refused close never hides it) and when
        // a dialog is done; both store its state.
        try {
            ZapiszWszystko(sriWszystko);
        } catch (const std::exception &) {
        }
    }
    return false;
}

// Refreshes the file name and section before every pass, since the owner's object name may be set
// after the storage is constructed.
void TQXStorage::OdswiezNazwy()
{
    if (FAutoNazwaPliku)
        UstawNazwePliku();
    if (FAutoSekcja)
        FSekcja = parent() ? parent()->objectName() : QString();
}

// The pass object from OtworzPlik is handed to each step and closed once. Placement is read before
// component properties, and variables after both. When the file does not open, only the hooks run.
void TQXStorage::CzytajWszystko(TSaveReadItemSet ARead)
{
    if (BeforeCzytajWsz)
        BeforeCzytajWsz(this);
    OdswiezNazwy();
    std::unique_ptr<TPrzebieg> plik;
    if (OtworzPlik(FNazwaPliku, plik, false) && plik) {
        if (ARead & sriKomponenty) {
            CzytajOkno(*plik);
            if (WybierzTyp(*plik, TTypDanychZap::tzKomponenty))
                CzytajWlasciwosci(*plik);
        }
        if (ARead & sriZmienne) {
            if (WybierzTyp(*plik, TTypDanychZap::tzUserData)) {
                CzytajZmienneListy(*plik);
                PoZmiennych(*plik, false);
            }
        }
        ZamknijPlik(plik, false);
    }
    // AfterZmianaSkali fires on every read when the scale is not restored and
    // DoAlwaysOnZmianaSkali is on, even if no file was opened.
    if (!FZachowajSkaleFormy && FDoAlwaysOnZmianaSkali && AfterZmianaSkali)
        AfterZmianaSkali(this);
    if (AfterCzytajWsz)
        AfterCzytajWsz(this);
}

// Writes in the reverse order of CzytajWszystko: variables first, then placement and properties.
void TQXStorage::ZapiszWszystko(TSaveReadItemSet ASave)
{
    if (BeforeZapiszWsz)
        BeforeZapiszWsz(this);
    OdswiezNazwy();
    std::unique_ptr<TPrzebieg> plik;
    if (OtworzPlik(FNazwaPliku, plik, true) && plik) {
        if (ASave & sriZmienne) {
            if (WybierzTyp(*plik, TTypDanychZap::tzUserData)) {
                ZapiszZmienneListy(*plik);
                PoZmiennych(*plik, true);
            }
        }
        if (ASave & sriKomponenty) {
            // Placement is written when any of the three Zachowaj flags is set; ZapiszOkno then
            // stores all six values whichever flag it was.
            if (FZachowajPozFormy || FZachowajSizeFormy || FZachowajSkaleFormy)
                ZapiszOkno(*plik);
            if (WybierzTyp(*plik, TTypDanychZap::tzKomponenty))
                ZapiszWlasciwosci(*plik);
        }
        ZamknijPlik(plik, true);
    }
    if (AfterZapiszWsz)
        AfterZapiszWsz(this);
}

// Returns df when the name is absent or the trimmed text is not a whole number: " 42 " gives 42,
// "4.2" gives df.
int TQXStorage::CzytajInt(TPrzebieg &plik, const QString &nazwa, int df)
{
    QString tekst;
    if (!CzytajWartosc(plik, nazwa, tekst))
        return df;
    bool ok = false;
    const int v = tekst.trimmed().toInt(&ok);
    return ok ? v : df;
}

void TQXStorage::ZapiszOkno(TPrzebieg &plik)
{
    // Uses the normal bounds, so a maximised window is stored with the size it returns to when
    // restored.
    if (!OwnerJestOknem() || !WybierzTyp(plik, TTypDanychZap::tzFormPoz))
        return;
    const TPolozenieOkna p = g_uslugi->Polozenie(parent());
    ZapiszWartosc(plik, QStringLiteral("Width"), QString::number(p.Normalne.width()));
    ZapiszWartosc(plik, QStringLiteral("Height"), QString::number(p.Normalne.height()));
    ZapiszWartosc(plik, QStringLiteral("Top"), QString::number(p.Normalne.y()));
    ZapiszWartosc(plik, QStringLiteral("Left"), QString::number(p.Normalne.x()));
    ZapiszWartosc(plik, QStringLiteral("State"), QString::number(p.Stan));
    ZapiszWartosc(plik, QStringLiteral("SkalaFormy"), QString::number(SkalaFormy()));
}

void TQXStorage::CzytajOkno(TPrzebieg &plik)
{
    if (!FZachowajPozFormy && !FZachowajSizeFormy && !FZachowajSkaleFormy)
        return;
    if (!OwnerJestOknem() || !WybierzTyp(plik, TTypDanychZap::tzFormPoz))
        return;
    QObject *okno = parent();
    // Only the main storage applies the stored scale, clamped to 50..400 (a stored 500 becomes
    // 400); other storages rescale their window to the current scale.
    if (FZachowajSkaleFormy) {
        if (FMainDataStorage) {
            const int skala = CzytajInt(plik, QStringLiteral("SkalaFormy"), SkalaFormy());
            SetSkalaFormy(quint16(std::clamp(skala, int(SkalaFormy_Min()), int(SkalaFormy_Max()))));
        } else {
            g_uslugi->SkalujOkno(okno);
        }
    }
    QRect r = g_uslugi->Polozenie(okno).Normalne;
    // A resizable window gets its stored size back even when ZachowajSizeFormy is off.
    if (FZachowajSizeFormy || g_uslugi->ZmiennyRozmiar(okno)) {
        r.setWidth(CzytajInt(plik, QStringLiteral("Width"), r.width()));
        r.setHeight(CzytajInt(plik, QStringLiteral("Height"), r.height()));
        // The desktop keeps the size within what the window and the screen allow.
        g_uslugi->UstawRozmiar(okno, r.width(), r.height());
        // The size the desktop actually granted is read back, so the off-screen check below uses
        // it.
        r = QRect(r.topLeft(), g_uslugi->Polozenie(okno).Normalne.size());
    }
    if (FZachowajPozFormy) {
        QPoint pos(CzytajInt(plik, QStringLiteral("Left"), r.x()), CzytajInt(plik, QStringLiteral("Top"), r.y()));
        if (FPrzesunOknoJesliZaEkranem)
            pos = PrzesunNaPulpit(QRect(pos, r.size()), g_uslugi->Pulpit());
        g_uslugi->UstawPozycje(okno, pos.x(), pos.y());
        // The state defaults to the current one. A failing state change is swallowed so the read
        // goes on.
        const int stan = CzytajInt(plik, QStringLiteral("State"), g_uslugi->Polozenie(okno).Stan);
        try {
            g_uslugi->UstawStan(okno, stan);
        } catch (const std::exception &) {
        }
    }
}

// An empty name, null data, a negative raw size or a name already registered (compared
// case-sensitively) is ignored, so the first registration of a name stays. Data is not owned and
// must stay valid for every later read and write.
void TQXStorage::DodajZmienna(const QString &Nazwa, void *Data, int Size, TUserItemType Typ)
{
    if (Nazwa.isEmpty() || !Data || (Typ == TUserItemType::tiRawData && Size < 0))
        return;
    for (const TUserItemStore &item : FItemsUserStore)
        if (item.Nazwa == Nazwa)
            return;
    FItemsUserStore.push_back({Nazwa, Data, Size, Typ});
}

// Texts are stored as they are. Raw data becomes two uppercase hex digits per byte in memory
// order: bytes {0x01, 0xFF} give "01FF", and Size 0 gives an empty text.
void TQXStorage::ZapiszZmienneListy(TPrzebieg &plik)
{
    for (const TUserItemStore &item : FItemsUserStore) {
        if (item.Typ == TUserItemType::tiString) {
            ZapiszWartosc(plik, item.Nazwa, *static_cast<const QString *>(item.Data));
            continue;
        }
        const auto *bytes = static_cast<const unsigned char *>(item.Data);
        QString hex;
        hex.reserve(item.Size * 2);
        for (int i = 0; i < item.Size; ++i) {
            hex += QLatin1Char(hexDigit(bytes[i] >> 4));
            hex += QLatin1Char(hexDigit(bytes[i]));
        }
        ZapiszWartosc(plik, item.Nazwa, hex);
    }
}

// A name missing from the file leaves its variable untouched. An invalid hex pair writes 0 to its
// byte, and characters beyond Size*2 are ignored: Size 2 with "01ZZ" gives 0x01, 0x00.
void TQXStorage::CzytajZmienneListy(TPrzebieg &plik)
{
    for (const TUserItemStore &item : FItemsUserStore) {
        QString tekst;
        if (!CzytajWartosc(plik, item.Nazwa, tekst))
            continue;
        if (item.Typ == TUserItemType::tiString) {
            *static_cast<QString *>(item.Data) = tekst;
            continue;
        }
        // A short text would fill only part of the variable: keep it whole instead.
        if (tekst.size() < qsizetype(item.Size) * 2)
            continue;
        auto *bytes = static_cast<unsigned char *>(item.Data);
        for (int i = 0; i < item.Size; ++i) {
            bool ok = false;
            const uint v = tekst.mid(i * 2, 2).toUInt(&ok, 16);
            bytes[i] = ok ? static_cast<unsigned char>(v) : 0;
        }
    }
}

// Without window services the scale reads as 100 percent.
quint16 TQXStorage::SkalaFormy() const
{
    return g_uslugi ? g_uslugi->Skala() : quint16(100);
}

// Changes the scale only for the MainDataStorage with services installed; there is no clamping
// here.
void TQXStorage::SetSkalaFormy(quint16 value)
{
    if (FMainDataStorage && g_uslugi)
        g_uslugi->UstawSkale(value);
}

bool TQXStorage::SkalaFormy_Edytuj()
{
    if (g_uslugi)
        g_uslugi->EdytujSkale(*this);
    return false;
}

// With DPI, scale 150 on a 144 DPI screen with PixelsPerInch 96 gives 1.5 * 144 / 96 = 2.25.
double TQXStorage::SkalaFormyMn(bool UwzglednijDPIEkranu) const
{
    double factor = SkalaFormy() / 100.0;
    if (UwzglednijDPIEkranu && g_uslugi)
        factor = factor * g_uslugi->DpiEkranu() / FPixelsPerInch;
    return factor;
}

// Wart 5 at factor 0.5 is 2.5 and gives 2; Wart 7 at 0.5 is 3.5 and gives 4.
int TQXStorage::SkalaFormy_Skaluj(int Wart, bool UwzglednijDPIEkranu) const
{
    // Halves go to the even neighbour.
    return int(std::nearbyint(Wart * SkalaFormyMn(UwzglednijDPIEkranu)));
}

} // namespace pelmora
