// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include "config/konfig.h"
#include "entitlement/checkresult.h"

class QTimer;

namespace pelmora {

class TQXKolejkaThreads;
class TQXThread;
class Tqx_eWUS;

// The road of every check, without a window: one work queue with one job at a time, the one eWUŚ
// client and its session, the confirmation files and their upload. The main window, the web page
// and pelmora-tool all check through one instance of it.
class TSerwisSprawdzania final : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>; // local time of saving a confirmation

    // The service keeps its own copy of konfig; later changes go through ZastosujKonfiguracje only.
    // Talks to PELMORA_EWUS_URL and keeps confirmations in the program's folder.
    explicit TSerwisSprawdzania(TKonfig konfig, QObject *parent = nullptr);
    TSerwisSprawdzania(TKonfig konfig, std::unique_ptr<Tqx_eWUS> eWUS, QString folderProgramu,
                       QObject *parent = nullptr);
    // Pending checks are dropped (their askers released), a running one and a running upload are
    // waited for. The session is not logged out.
    ~TSerwisSprawdzania() override;

    // Runs one check for the filled request and returns when its result is in the record; from
    // any thread. False when the service was stopping and the check never ran.
    bool eWUS_SprawdzPesel(PeWUS_SprawdzPeselData pData);

    // Applies the confirmed configuration and logs out, after a running check has ended and
    // before the next one starts: a check never sees half a configuration and never loses its
    // session mid-exchange. The caller writes the file.
    void ZastosujKonfiguracje(const TKonfig &nowa);
    // Ends the eWUŚ session after a running check (pelmora-tool: one session per run).
    void Wyloguj();
    // Changes the eWUŚ password of the configured operator, after a running check has ended and
    // before the next one starts. True when the service took it: the service's configuration then
    // holds the new password and the session is ended; the caller writes the file. komunikat: the
    // service's text, or why it failed (nothing changed then).
    bool ZmienHaslo(const QString &stareHaslo, const QString &noweHaslo, QString &komunikat);
    // The day the operator's password expires, when the last login's reply said so; null otherwise.
    [[nodiscard]] QDate TerminWaznosciHasla() const;
    // A consistent copy of the configuration, for readers on other threads.
    [[nodiscard]] TKonfig KopiaKonfiguracji() const;

    // Starts the upload of waiting confirmations when a destination is configured; a start
    // while an upload runs does nothing.
    void UruchomWysylanie();
    // Starts the upload timer (every 60 s), from any thread; it ticks on the service's thread,
    // whose event loop must run, and only while a destination is configured (a configuration
    // applied later starts or stops it).
    void startUploadTimer();
    // The timer's interval; for tests.
    void setUploadInterval(std::chrono::milliseconds interval);
    // Waits for a running upload, then sends what was stored meanwhile and waits for that too.
    void finishUploads();
    [[nodiscard]] bool uploadRunning() const;

    // false: answers are not stored (nor uploaded). Set before the first check.
    void setStoreConfirmations(bool store) { m_store = store; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    [[nodiscard]] QString folderProgramu() const { return m_folder; }

private:
    void eWUSKolejkaThreadProcedure(QObject *Sender, void *Data);
    void WykonajSprawdzenie(PeWUS_SprawdzPeselData D, bool Ponowienie);
    // Stores the answer of D's check and says in D what could not be stored.
    void ZapiszPotwierdzenie(PeWUS_SprawdzPeselData D, const QString &rawStr);
    void qxUploadThreadExecute2();
    // Makes the waiting copies that could not be written when their confirmations were stored.
    void dorobKopieDoWyslania();

    TKonfig FKonfig;
    QString m_folder;
    Clock m_clock;
    bool m_store = true;
    // Held by a whole check job and by ZastosujKonfiguracje: the job's configuration and session.
    std::mutex m_jobMutex;
    // Held briefly by every read of FKonfig off the job and by its writer.
    mutable std::mutex m_konfigMutex;
    // Stored confirmations whose waiting copy could not be written (a full or read-only folder);
    // every upload run tries again, so they are not left out of the upload.
    std::mutex m_bezKopiiMutex;
    QStringList m_bezKopii;
    std::unique_ptr<Tqx_eWUS> FeWUS;
    std::unique_ptr<TQXThread> qxUploadThread;
    std::unique_ptr<TQXKolejkaThreads> eWUSKolejka;
    QTimer *TimerFtpCheck = nullptr;
    // startUploadTimer was called: the timer runs whenever a destination is configured.
    bool m_uploadTimerWanted = false; // on the timer's thread only
    void dopasujTimerWysylania();
};

} // namespace pelmora
