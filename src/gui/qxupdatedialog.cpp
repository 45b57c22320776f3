// SPDX-License-Identifier: MIT
#include "gui/qxupdatedialog.h"

#include <atomic>
#include <chrono>
#include <utility>

#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QStringList>

#include "background/callguard.h"
#include "background/manualresetevent.h"
#include "background/qxeventlist.h"
#include "background/qxthread.h"
#include "gui/updatedialogform.h"
#include "storage/qxdatastoragexml.h"
#include "update/qxupdate.h"
#include "util/textroutines.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace pelmora {

namespace {

using Typ = TUpdateDialogForm::TLogTyp;
using Pos = TQXUpdate::TDownloadingFilePos;

// Event numbers of the user's answers; kEvKoniec only tells the thread that its dialog goes away.
constexpr quint16 kEvAktualizuj = 1;
constexpr quint16 kEvAnuluj = 2;
constexpr quint16 kEvCofnij = 3;
constexpr quint16 kEvKoniec = 100;

// Lines handed to the window per call, so that a long content list neither floods the
// main thread's queue nor holds it for long.
constexpr int kPorcjaLinii = 200;

} // namespace

// The dialog thread: the engine runs here, the window is touched through the dialog's guard
// on the main thread while this thread waits. The guard closes when the dialog goes, which
// releases this thread from any such call.
class TQXUpdateDialog::TUpdateThread
{
public:
    TUpdateThread(TQXUpdateDialog *AOwner, TQXUpdate *AUpd, bool AAutoClose, std::shared_ptr<CallGuard> AGuard)
        : FOwner(AOwner), FUpd(AUpd), FAutoClose(AAutoClose), FGuard(std::move(AGuard))
    {
        FWatek.setOnTerminateSynch(false);
        FWatek.OnExecute = [this](QObject *, const TQXThread::TSynchProc &) { Wykonaj(); };
    }
    ~TUpdateThread() = default;
    TUpdateThread(const TUpdateThread &) = delete;
    TUpdateThread &operator=(const TUpdateThread &) = delete;

    void Start() { FWatek.Execute(); }
    [[nodiscard]] bool Running() const { return FWatek.Running(); }

    // Main thread, with the dialog's guard already closed: ends the run as fast as the engine
    // allows and waits for it. The window, if still there, is stored and freed here.
    void Zatrzymaj()
    {
        FZamykanie.store(true);
        Fev.setEvents(kEvKoniec, true);
        Fev.setEvents(kEvAnuluj, true);
        // The engine clears its abort flag when a call starts, so it is raised until the work ends.
        while (Running() && !FKoniec.wait(20ms)) {
            if (FUpd)
                FUpd->Przerwij();
        }
        FWatek.WaitFor();
        zwolnijOkno();
    }

    // Main thread only.
    QPointer<TUpdateDialogForm> FForm;

private:
    // Runs fn with the window on the main thread and waits for it. False when it did not run
    // (the dialog is going away, or the window is gone).
    bool naGlownym(std::function<void(TUpdateDialogForm &)> fn)
    {
        if (FZamykanie.load())
            return false;
        auto wynik = std::make_shared<bool>(false);
        const bool zrobione = FGuard->runOnMainThread([this, fn = std::move(fn), wynik] {
            if (FForm) {
                fn(*FForm);
                *wynik = true;
            }
        });
        return zrobione && *wynik;
    }

    void log(const QString &s, Typ typ)
    {
        naGlownym([s, typ](TUpdateDialogForm &f) { f.log(s, typ); });
    }
    void logi(const QStringList &linie, Typ typ)
    {
        for (qsizetype i = 0; i < linie.size() && !FZamykanie.load(); i += kPorcjaLinii) {
            const QStringList porcja = linie.mid(i, kPorcjaLinii);
            naGlownym([porcja, typ](TUpdateDialogForm &f) {
                for (const QString &s : porcja)
                    f.log(s, typ);
            });
        }
    }
    void ustawBtn(bool a, bool b, bool c)
    {
        naGlownym([a, b, c](TUpdateDialogForm &f) { f.UstawBtn(a, b, c); });
    }

    // Waits for one of the events and returns the first set one in this order. The dialog going
    // away counts as "Przerwij".
    int czekaj(const TQXEventList::IDs &ids)
    {
        if (FZamykanie.load())
            return kEvAnuluj;
        TQXEventList::IDs lista{kEvKoniec};
        lista += ids;
        int id = Fev.Wait(lista);
        if (id == kEvKoniec || id < 0)
            id = kEvAnuluj;
        return id;
    }

    // The answers are forgotten; the dialog going away is not.
    void resetuj() { Fev.ResetAll({kEvKoniec}); }

    void zwolnijOkno()
    {
        if (!FForm)
            return;
        try {
            FForm->QXDS->ZapiszWszystko(sriWszystko);
        } catch (const std::exception &) {
            // A settings file that cannot be written must not keep the window alive.
        }
        delete FForm.data();
        FForm = nullptr;
    }

    void Postep(const TQXUpdate::TDownloadingFileInfo &info, Pos pos)
    {
        switch (pos) {
        case Pos::fpBegin: {
            const QString linia = u"Pobieram plik %1/%2: "_s.arg(info.Nr).arg(info.NrMax) + info.Nazwa + u"..."_s;
            const int max = qMax(0, info.Max);
            naGlownym([linia, max](TUpdateDialogForm &f) {
                f.gPostep->setRange(0, max);
                f.gPostep->setValue(0);
                f.log(linia, Typ::lNorm);
            });
            FOstatniPostep = {};
            break;
        }
        case Pos::fpDownloading: {
            // The bar moves at most every 40 ms: a fast transfer reports far more often than
            // anyone can see.
            const auto teraz = std::chrono::steady_clock::now();
            if (teraz - FOstatniPostep < 40ms)
                return;
            FOstatniPostep = teraz;
            const int p = info.Pos;
            const int max = info.Max;
            naGlownym([p, max](TUpdateDialogForm &f) {
                if (max > 0 && f.gPostep->maximum() != max)
                    f.gPostep->setMaximum(max);
                f.gPostep->setValue(qMin(p, f.gPostep->maximum()));
            });
            break;
        }
        case Pos::fpEnd:
            naGlownym([](TUpdateDialogForm &f) {
                f.gPostep->setValue(f.gPostep->maximum());
                f.log_DodajOKDoLast();
            });
            break;
        case Pos::fpEndError:
            naGlownym([](TUpdateDialogForm &f) { f.log_UsunOK_DodajErr(); });
            break;
        }
    }

    void Wykonaj()
    {
        if (FUpd) {
            bool uzbrojone = false;
            FUpd->OnGetFile = [this](TQXUpdate &, const TQXUpdate::TDownloadingFileInfo &i, Pos p) { Postep(i, p); };
            try {
                uzbrojone = Przebieg();
            } catch (...) {
                // An error from the engine ends the run; nothing was prepared.
                uzbrojone = false;
            }
            FUpd->OnGetFile = nullptr;
            if (!FZamykanie.load())
                FGuard->runOnMainThread([this] { zwolnijOkno(); });
            if (uzbrojone && !FZamykanie.load()) {
                TQXUpdateDialog *owner = FOwner;
                // The owner may free the dialog from its handler: nothing here is touched after it.
                FGuard->runOnMainThread([owner] {
                    // A copy: the handler may free the dialog, and with it the member.
                    const TNotifyEvent handler = owner->OnAktualizacjaEnd;
                    if (handler)
                        handler(owner);
                });
            }
        }
        FKoniec.set();
    }

    // The whole dialog; true when an update or a rollback is armed.
    bool Przebieg()
    {
        TQXUpdate &upd = *FUpd;
        TQXEventList *ev = &Fev;
        TQXUpdate *engine = FUpd;
        const bool utworzone = FGuard->runOnMainThread([this, ev, engine] {
            auto *f = new TUpdateDialogForm(nullptr);
            FForm = f;
            try {
                f->QXDS->CzytajWszystko(sriWszystko);
            } catch (const std::exception &) {
                // Damaged stored state: the window keeps its designed place.
            }
            f->UstawBtn(true, false, false);
            f->UstawBtnAktText(u"Pobierz"_s);
            f->show();
            f->OnAktualizuj = [ev](QObject *) { ev->setEvents(kEvAktualizuj, true); };
            f->OnAnuluj = [ev, engine](QObject *) {
                ev->setEvents(kEvAnuluj, true);
                engine->Przerwij();
            };
            f->OnCofnij = [ev](QObject *) { ev->setEvents(kEvCofnij, true); };
        });
        if (!utworzone || FZamykanie.load())
            return false;

        bool cofnij = false;
        bool pobierz = false;
        log(u"Sprawdzam dostępność aktualizacji..."_s, Typ::lNorm);
        const TQXUpdate::TSprawdzResult wynik = upd.SprawdzAktualizacje();
        if (FZamykanie.load())
            return false;
        if (wynik != TQXUpdate::TSprawdzResult::srBladPol)
            naGlownym([](TUpdateDialogForm &f) { f.log_DodajOKDoLast(); });

        const auto zawartosc = [&](Typ typ) {
            QStringList linie{u"Zawartość aktualizacji:"_s};
            for (const TQXUpdate::TUpdPlik &p : upd.UpdPliki()) {
                const QString stara = p.StaraWersja.isEmpty() ? u"brak_pliku"_s : p.StaraWersja;
                linie << u" - "_s + QFileInfo(p.Sciezka).fileName() + u": "_s + stara + u" -> "_s + p.NowaWersja;
            }
            logi(linie, typ);
        };
        const QString rozmiar = u"Do pobrania: "_s + RozmiarPlikuTekst(upd.PodajWielkoscDoPobrania());
        const auto oferta = [&] {
            log(QString(), Typ::lNorm);
            ustawBtn(true, true, upd.AktualizacjaBack_Mozna());
            const int id = czekaj({kEvAnuluj, kEvAktualizuj, kEvCofnij});
            if (id != kEvAktualizuj && Fev.Events(kEvCofnij))
                cofnij = true;
            resetuj();
            ustawBtn(false, false, false);
            if (id == kEvAktualizuj && !FZamykanie.load()) {
                log(u"Łączenie..."_s, Typ::lNorm);
                ustawBtn(false, true, false);
                pobierz = true;
            }
        };
        const auto czekanieKoncowe = [&] {
            ustawBtn(false, true, upd.AktualizacjaBack_Mozna());
            const int id = czekaj({kEvAnuluj, kEvCofnij});
            resetuj();
            ustawBtn(false, false, false);
            if (id == kEvCofnij)
                cofnij = true;
        };

        switch (wynik) {
        case TQXUpdate::TSprawdzResult::srOK:
            log(QString(), Typ::lJestAkt);
            log(u"Dostępna jest aktualizacja programu."_s, Typ::lJestAkt);
            zawartosc(Typ::lJestAkt_Plik);
            log(rozmiar, Typ::lJestAkt_UpdSize);
            oferta();
            break;
        case TQXUpdate::TSprawdzResult::srUkryta:
            log(QString(), Typ::lJestAkt_Ukr);
            log(u"Dostępna jest aktualizacja programu (CZYTAJ UWAGĘ PONIŻEJ!)"_s, Typ::lJestAkt_Ukr);
            zawartosc(Typ::lJestAkt_Ukr_Plik);
            log(rozmiar, Typ::lJestAkt_Ukr_UpdSize);
            log(QString(), Typ::lJestAkt_Ukr);
            logi({u"UWAGA!"_s, u"Upewnij się że aktualizacja nie spowoduje żadnych problemów"_s,
                  u"z działaniem programu! Komunikat jest widoczny ponieważ została"_s,
                  u"wcześniej wykonana operacja cofnięcia aktualizacji z tej wersji!"_s},
                 Typ::lJestAkt_Ukr_Info);
            oferta();
            break;
        case TQXUpdate::TSprawdzResult::srBladPol:
            log(u"Wystąpił błąd połączenia. Spróbuj później."_s, Typ::lBlad);
            czekanieKoncowe();
            break;
        case TQXUpdate::TSprawdzResult::srBrak:
            log(u"Brak aktualizacji."_s, Typ::lBrakAkt);
            czekanieKoncowe();
            break;
        }

        bool uzbrojone = false;
        if (pobierz && !FZamykanie.load()) {
            if (upd.Aktualizuj()) {
                log(u"Zakończono pobieranie plików."_s, Typ::lNorm);
                if (FAutoClose) {
                    ustawBtn(false, false, false);
                    log(u"Aktualizacja automatyczna."_s, Typ::lNorm);
                    log(u"Proszę czekać..."_s, Typ::lNorm);
                    (void)Fev.Wait({kEvKoniec}, 2000ms);
                    uzbrojone = true;
                } else {
                    naGlownym([](TUpdateDialogForm &f) { f.UstawBtnAktText(u"Aktualizuj"_s); });
                    logi({u"\"Aktualizuj\" - zaktualizuj program teraz,"_s, u"\"Anuluj\"     - anuluj aktualizację."_s},
                         Typ::lInfoAfterAkt);
                    ustawBtn(true, true, upd.AktualizacjaBack_Mozna());
                    const int id = czekaj({kEvAktualizuj, kEvAnuluj, kEvCofnij});
                    resetuj();
                    ustawBtn(false, false, false);
                    if (id == kEvAktualizuj) {
                        uzbrojone = true;
                    } else {
                        upd.AnulujAktualizacje();
                        cofnij = id == kEvCofnij;
                    }
                }
            } else {
                log(u"Aktualizacja nie powiodła się."_s, Typ::lBlad);
                czekanieKoncowe();
            }
        }
        if (cofnij && !FZamykanie.load() && upd.AktualizacjaBack_Wykonaj())
            uzbrojone = true;
        return uzbrojone;
    }

    TQXUpdateDialog *FOwner;
    TQXUpdate *FUpd;
    bool FAutoClose;
    std::shared_ptr<CallGuard> FGuard;
    TQXEventList Fev;
    std::atomic<bool> FZamykanie{false};
    ManualResetEvent FKoniec;
    std::chrono::steady_clock::time_point FOstatniPostep{};
    // Last, so that it goes first: its destructor waits for the work, which uses the fields above.
    TQXThread FWatek;
};

TQXUpdateDialog::TQXUpdateDialog(QObject *AOwner) : QObject(AOwner), FGuard(std::make_shared<CallGuard>()) {}

TQXUpdateDialog::~TQXUpdateDialog()
{
    // Releases a thread waiting for the main thread and keeps it from coming back here.
    FGuard->close();
    if (FThread)
        FThread->Zatrzymaj();
    FThread.reset();
}

bool TQXUpdateDialog::Running() const
{
    return FThread && FThread->Running();
}

void TQXUpdateDialog::Execute()
{
    if (Running())
        return;
    FThread = std::make_unique<TUpdateThread>(this, FQXUpdate, FAutoCloseAfterAkt, FGuard);
    FThread->Start();
}

TUpdateDialogForm *TQXUpdateDialog::Forma() const
{
    return FThread ? FThread->FForm.data() : nullptr;
}

} // namespace pelmora
