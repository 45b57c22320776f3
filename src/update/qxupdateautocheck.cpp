// SPDX-License-Identifier: MIT
#include "update/qxupdateautocheck.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

#include <QTimer>

#include "background/callguard.h"
#include "update/qxupdate.h"

namespace pelmora {

namespace {

constexpr int kMinuta = 60000;
// How often a closing component repeats the abort: a check that had not yet begun clears the
// engine's abort flag when it starts.
constexpr std::chrono::milliseconds kPonowPrzerwij{20};

} // namespace

// Shared with the threads, so that what a thread touches after it has said it ended outlives the
// component.
struct TQXUpdateAutoCheck::Stan
{
    std::mutex mutex;
    std::condition_variable zmiana;
    int zywe = 0;            // threads whose work has not ended
    bool zniszczony = false; // the component is gone (read on the main thread only)
};

TQXUpdateAutoCheck::TQXUpdateAutoCheck(QObject *AOwner)
    : QObject(AOwner), FStan(std::make_shared<Stan>()), FGuard(std::make_shared<CallGuard>())
{
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("Timer"));
    FTimer->setInterval(30 * kMinuta);
    connect(FTimer, &QTimer::timeout, this, &TQXUpdateAutoCheck::CheckForNewVersionNow);
    FTimer->start();
}

TQXUpdateAutoCheck::~TQXUpdateAutoCheck()
{
    FStan->zniszczony = true;
    // Threads waiting for the main thread are let go at once: their events are dropped.
    FGuard->close();
    FTimer->stop();
    std::unique_lock lock(FStan->mutex);
    while (FStan->zywe > 0) {
        if (TQXUpdate *engine = FUzywany.load())
            engine->Przerwij();
        FStan->zmiana.wait_for(lock, kPonowPrzerwij);
    }
    lock.unlock();
    for (std::thread &t : FWatki)
        t.join();
}

void TQXUpdateAutoCheck::setEnabled(bool value)
{
    FEnabled = value;
    ustawTimer();
}

int TQXUpdateAutoCheck::IntervalMin() const
{
    return FTimer->interval() / kMinuta;
}

void TQXUpdateAutoCheck::setIntervalMin(int value)
{
    FTimer->setInterval(std::clamp(value, 0, INT_MAX / kMinuta) * kMinuta);
    ustawTimer();
}

void TQXUpdateAutoCheck::ustawTimer()
{
    if (FEnabled && FTimer->interval() > 0)
        FTimer->start(); // restarts the count, as a changed interval should
    else
        FTimer->stop();
}

void TQXUpdateAutoCheck::start(std::function<void()> work)
{
    {
        const std::lock_guard lock(FStan->mutex);
        // Threads that have ended are joined here; one still handing over keeps its place.
        if (FStan->zywe == 0) {
            for (std::thread &t : FWatki)
                t.join();
            FWatki.clear();
        }
        ++FStan->zywe;
    }
    try {
        FWatki.emplace_back([stan = FStan, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                // The work ends its own state; nothing escapes the thread.
            }
            const std::lock_guard lock(stan->mutex);
            --stan->zywe;
            stan->zmiana.notify_all();
        });
    } catch (...) {
        // No thread could be started: nothing runs, and the next tick tries again. Not thrown
        // on, as the timer's tick has nobody to catch it.
        {
            const std::lock_guard lock(FStan->mutex);
            --FStan->zywe;
        }
        FCheck = false;
        FDownload = false;
    }
}

void TQXUpdateAutoCheck::CheckForNewVersionNow()
{
    TQXUpdate *engine = FQXUpdate;
    if (!engine || FCheck.load() || FDownload.load() || FStan->zniszczony)
        return;
    FCheck = true;
    FUzywany = engine;
    start([this, engine] { checkThread(engine); });
}

void TQXUpdateAutoCheck::DownloadUpdate()
{
    TQXUpdate *engine = FQXUpdate;
    if (!engine || !FJestUpdate.load() || FCheck.load() || FDownload.load() || FStan->zniszczony)
        return;
    FDownload = true;
    FUzywany = engine;
    start([this, engine] { downloadThread(engine); });
}

void TQXUpdateAutoCheck::checkThread(TQXUpdate *engine)
{
    bool jest = false;
    try {
        jest = engine->SprawdzAktualizacje() == TQXUpdate::TSprawdzResult::srOK;
    } catch (...) {
        jest = false;
    }
    FJestUpdate = jest;
    // Cleared once the check has handed over to a download, so this thread never clears a
    // later check's mark.
    auto oddany = std::make_shared<std::atomic<bool>>(false);
    if (jest) {
        // Runs on the main thread; refers to nothing on this thread's stack, since a closing
        // component lets this thread go while a handler may still run.
        try {
            FGuard->runOnMainThread([this, stan = FStan, oddany] {
                bool Download = FAutoUpdate;
                if (OnUpdateAvailable)
                    OnUpdateAvailable(this, Download);
                if (stan->zniszczony || !Download)
                    return;
                FCheck = false;
                *oddany = true;
                DownloadUpdate();
            });
        } catch (...) {
            // A failing handler ends this check and nothing else.
        }
    }
    if (!oddany->load())
        FCheck = false;
}

void TQXUpdateAutoCheck::downloadThread(TQXUpdate *engine)
{
    bool ok = false;
    try {
        ok = engine->Aktualizuj();
    } catch (...) {
        // A pack that does not inflate or a file that cannot be written: a failed download,
        // reported as such rather than left unreported.
        ok = false;
    }
    try {
        FGuard->runOnMainThread([this, stan = FStan, ok] {
            if (OnUpdateEnd)
                OnUpdateEnd(this, ok);
            if (!stan->zniszczony && ok && FDisableAfterInfo)
                setEnabled(false);
        });
    } catch (...) {
        // As above: the download has ended all the same.
    }
    FDownload = false;
}

} // namespace pelmora
