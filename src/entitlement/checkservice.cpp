// SPDX-License-Identifier: MIT
#include "entitlement/checkservice.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include "background/qxkolejkathreads.h"
#include "background/qxthread.h"
#include "config/konfiglock.h"
#include "entitlement/confirmations.h"
#include "entitlement/uploadtransfer.h"
#include "ewus/qx_ewus.h"
#include "platform/files.h"
#include "platform/programpath.h"
#include "util/errors.h"
#include "util/textroutines.h"

using namespace Qt::StringLiterals;

namespace pelmora {
namespace {

constexpr int kUploadIntervalMs = 60000;

// What one upload run works with, taken from the configuration when it starts.
struct UploadSettings
{
    TKonfig::TUploadDest dest = TKonfig::udNie;
    FtpSettings ftp;
    QString httpUrl;
    QString caFile;
};

UploadSettings uploadSettings(const TKonfig &konfig)
{
    UploadSettings s;
    s.dest = konfig.UploadDest;
    s.caFile = qEnvironmentVariable("PELMORA_UPLOAD_CA");
    s.ftp.host = konfig.ftp_Host;
    s.ftp.port = konfig.ftp_Port;
    s.ftp.user = konfig.ftp_User;
    s.ftp.password = konfig.ftp_Pass;
    s.ftp.passive = konfig.ftp_Passive;
    s.ftp.requireTls = konfig.ftp_SSL;
    s.ftp.caFile = s.caFile;
    s.httpUrl = konfig.http_Adres;
    return s;
}

} // namespace

TSerwisSprawdzania::TSerwisSprawdzania(TKonfig konfig, QObject *parent)
    : TSerwisSprawdzania(std::move(konfig), std::make_unique<Tqx_eWUS>(), FolderProgramu(), parent)
{
}

TSerwisSprawdzania::TSerwisSprawdzania(TKonfig konfig, std::unique_ptr<Tqx_eWUS> eWUS, QString folderProgramu,
                                       QObject *parent)
    : QObject(parent), FKonfig(std::move(konfig)), m_folder(std::move(folderProgramu)),
      m_clock([] { return QDateTime::currentDateTime(); }), FeWUS(std::move(eWUS)),
      qxUploadThread(std::make_unique<TQXThread>()), eWUSKolejka(std::make_unique<TQXKolejkaThreads>()),
      TimerFtpCheck(new QTimer(this))
{
    // The end of an upload has nothing to show, so it needs no trip to the main thread (which a
    // command-line run may not be serving).
    qxUploadThread->setOnTerminateSynch(false);
    qxUploadThread->OnExecute2 = [this](QObject *, const TQXThread::TSynchProc &, const TQXThread::TTerminatedFunc &,
                                        ManualResetEvent &) { qxUploadThreadExecute2(); };

    eWUSKolejka->setMaxThreads(1);
    eWUSKolejka->setOnAllThreadsEndSynch(false);
    eWUSKolejka->setThreadProcedure([this](QObject *Sender, void *Data) { eWUSKolejkaThreadProcedure(Sender, Data); });

    TimerFtpCheck->setObjectName(QStringLiteral("TimerFtpCheck"));
    TimerFtpCheck->setInterval(kUploadIntervalMs);
    connect(TimerFtpCheck, &QTimer::timeout, this, &TSerwisSprawdzania::UruchomWysylanie);
}

TSerwisSprawdzania::~TSerwisSprawdzania()
{
    // No tick may reach a service being torn down, whichever thread ends it.
    disconnect(TimerFtpCheck, nullptr, this, nullptr);
    TimerFtpCheck->stop();
    // A running check may still start an upload, so the queue goes first.
    eWUSKolejka.reset();
    qxUploadThread.reset();
    FeWUS.reset();
}

bool TSerwisSprawdzania::eWUS_SprawdzPesel(PeWUS_SprawdzPeselData pData)
{
    return eWUSKolejka->Wykonaj_WaitFor(pData);
}

void TSerwisSprawdzania::ZastosujKonfiguracje(const TKonfig &nowa)
{
    const std::lock_guard job(m_jobMutex);
    {
        const std::lock_guard lock(m_konfigMutex);
        FKonfig = nowa;
    }
    FeWUS->Logout();
    QMetaObject::invokeMethod(this, [this] { dopasujTimerWysylania(); });
}

void TSerwisSprawdzania::Wyloguj()
{
    const std::lock_guard job(m_jobMutex);
    FeWUS->Logout();
}

bool TSerwisSprawdzania::ZmienHaslo(const QString &stareHaslo, const QString &noweHaslo, QString &komunikat)
{
    const std::lock_guard job(m_jobMutex);
    const TKonfig k = KopiaKonfiguracji();
    if (!FeWUS->ZmienHaslo(k.Login, stareHaslo, noweHaslo, k.SW_ID, k.Lekarz, k.Oddzial(), k.MFA_Sekret, komunikat))
        return false;
    const std::lock_guard lock(m_konfigMutex);
    FKonfig.Pass = noweHaslo;
    return true;
}

QDate TSerwisSprawdzania::TerminWaznosciHasla() const
{
    return FeWUS->TerminWaznosciHasla();
}

TKonfig TSerwisSprawdzania::KopiaKonfiguracji() const
{
    const std::lock_guard lock(m_konfigMutex);
    return FKonfig;
}

void TSerwisSprawdzania::eWUSKolejkaThreadProcedure(QObject *, void *Data)
{
    const std::lock_guard job(m_jobMutex);
    try {
        WykonajSprawdzenie(static_cast<PeWUS_SprawdzPeselData>(Data), false);
    } catch (const Error &e) {
        // A failed exchange ends the check; the request keeps what it held and the reason.
        static_cast<PeWUS_SprawdzPeselData>(Data)->BladWymiany = e.message();
    }
}

void TSerwisSprawdzania::WykonajSprawdzenie(PeWUS_SprawdzPeselData D, bool Ponowienie)
{
    if (!FeWUS->Zalogowany()) {
        TKonfig k = KopiaKonfiguracji();
        FeWUS->Login(k.Login, k.Pass, k.SW_ID, k.Lekarz, k.Oddzial(), k.MFA_Sekret);
    }
    if (!FeWUS->Zalogowany()) {
        D->LoginErr = true;
        D->LoginErrMsg = u"Podczas logowania do systemu eWUŚ wystąpił błąd:\r%1"_s.arg(FeWUS->LoginErrMsg());
        D->HasloWygaslo = FeWUS->HasloWygaslo();
        return;
    }
    FeWUS->setWersjaCWU(KopiaKonfiguracji().CWU_Wersja);
    QString rawStr;
    const TDanePacjenta R = FeWUS->Sprawdz(D->Pesel, rawStr);
    D->DanePacjenta = R;
    ZapiszPotwierdzenie(D, rawStr);
    if (R.res == dcrBlad && !Ponowienie) {
        FeWUS->Logout();
        WykonajSprawdzenie(D, true);
    }
}

void TSerwisSprawdzania::ZapiszPotwierdzenie(PeWUS_SprawdzPeselData D, const QString &rawStr)
{
    // A repeated check's answer replaces the first one's, and so does its outcome here.
    D->BladZapisu = false;
    D->NiezapisaneFolder.clear();
    D->NiezapisanePowod.clear();
    if (!m_store || rawStr.isEmpty())
        return;
    bool doWyslania = false;
    {
        const std::lock_guard lock(m_konfigMutex);
        doWyslania = FKonfig.UploadDest != TKonfig::udNie;
    }
    QString powod;
    const QStringList zapisane = ZapiszPotwierdzenieDoFolderu(m_folder, D->Pesel, rawStr, doWyslania, m_clock(), &powod);
    if (zapisane.isEmpty()) {
        D->NiezapisaneFolder = QDir::toNativeSeparators(ZUkosnikiem(m_folder) + QLatin1String(kFolderPotwierdzen));
        D->NiezapisanePowod = powod.isEmpty() ? u"nieznany błąd"_s : powod;
    }
    if (doWyslania && zapisane.size() == 1) {
        const std::lock_guard lock(m_bezKopiiMutex);
        m_bezKopii << zapisane.first();
    }
    if (doWyslania)
        UruchomWysylanie();
    D->BladZapisu = zapisane.size() != (doWyslania ? 2 : 1);
}

void TSerwisSprawdzania::UruchomWysylanie()
{
    bool wlaczone = false;
    {
        const std::lock_guard lock(m_konfigMutex);
        wlaczone = FKonfig.UploadDest != TKonfig::udNie;
    }
    if (wlaczone)
        qxUploadThread->Execute();
}

void TSerwisSprawdzania::startUploadTimer()
{
    // A timer starts only on its own thread: a call from elsewhere is passed there.
    QMetaObject::invokeMethod(this, [this] {
        m_uploadTimerWanted = true;
        dopasujTimerWysylania();
    });
}

void TSerwisSprawdzania::dopasujTimerWysylania()
{
    // Without a destination a tick would find nothing to do: the idle program is not woken
    // every minute for nothing.
    bool wlaczone = false;
    {
        const std::lock_guard lock(m_konfigMutex);
        wlaczone = FKonfig.UploadDest != TKonfig::udNie;
    }
    if (!m_uploadTimerWanted || !wlaczone)
        TimerFtpCheck->stop();
    else if (!TimerFtpCheck->isActive())
        TimerFtpCheck->start();
}

void TSerwisSprawdzania::setUploadInterval(std::chrono::milliseconds interval)
{
    QMetaObject::invokeMethod(TimerFtpCheck, [timer = TimerFtpCheck, interval] { timer->setInterval(interval); });
}

void TSerwisSprawdzania::finishUploads()
{
    qxUploadThread->WaitFor();
    UruchomWysylanie();
    qxUploadThread->WaitFor();
}

bool TSerwisSprawdzania::uploadRunning() const
{
    return qxUploadThread->Running();
}

void TSerwisSprawdzania::dorobKopieDoWyslania()
{
    QStringList pliki;
    {
        const std::lock_guard lock(m_bezKopiiMutex);
        pliki.swap(m_bezKopii);
    }
    QStringList zostaja;
    for (const QString &plik : std::as_const(pliki))
        if (QFileInfo::exists(plik) && !KopiujDoWyslania(m_folder, plik))
            zostaja << plik;
    if (!zostaja.isEmpty()) {
        const std::lock_guard lock(m_bezKopiiMutex);
        m_bezKopii = zostaja + m_bezKopii;
    }
}

void TSerwisSprawdzania::qxUploadThreadExecute2()
{
    UploadSettings s;
    {
        const std::lock_guard lock(m_konfigMutex);
        s = uploadSettings(FKonfig);
    }
    if (s.dest != TKonfig::udFTP && s.dest != TKonfig::udHTTP)
        return;
    // Only complete files end in ".xml": the job writes aside and renames.
    const QString waiting = FolderWProgramie(m_folder, kFolderDoWyslania);
    if (waiting.isEmpty())
        return;
    // pelmora-tool and the program may work on one program folder: one upload at a time across
    // processes, and the list is taken under the lock, so a file the other one has just sent (and
    // is about to delete) is not sent again. Without the lock (a read-only folder) it still sends.
    const TKonfigLock blokada(waiting);
    dorobKopieDoWyslania();
    const TLista files = ZnajdzPlikiNazwy(waiting, u"*.xml"_s, false);
    if (files.isEmpty())
        return;
    if (s.dest == TKonfig::udFTP)
        (void)WyslijPlikiFtp(s.ftp, files);
    else
        (void)WyslijPlikiHttp(s.httpUrl, s.caFile, files);
}

} // namespace pelmora
