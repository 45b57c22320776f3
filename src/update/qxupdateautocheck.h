// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QObject>

class QTimer;

namespace pelmora {

class CallGuard;
class TQXUpdate;

// Checks for an update in the background on a timer and, when told to, downloads it. The engine
// runs on a thread of its own (at most one check or download at a time); the owner's events are
// raised on the owner's (main) thread while that thread waits. The engine is not owned and must
// outlive the component. Destroying the component while a thread runs aborts the engine and
// waits for the thread.
class TQXUpdateAutoCheck final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool AutoUpdate READ AutoUpdate WRITE setAutoUpdate)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabled)
    Q_PROPERTY(int IntervalMin READ IntervalMin WRITE setIntervalMin)
    Q_PROPERTY(bool DisableAfterInfo READ DisableAfterInfo WRITE setDisableAfterInfo)
    Q_PROPERTY(bool JestUpdate READ JestUpdate)

public:
    // Download starts as AutoUpdate; the handler may change it.
    using TOnUpdateAvailable = std::function<void(TQXUpdateAutoCheck *Sender, bool &Download)>;
    using TOnUpdateEnd = std::function<void(TQXUpdateAutoCheck *Sender, bool OK)>;

    explicit TQXUpdateAutoCheck(QObject *AOwner = nullptr);
    ~TQXUpdateAutoCheck() override;

    [[nodiscard]] TQXUpdate *QXUpdate() const { return FQXUpdate; }
    void setQXUpdate(TQXUpdate *value) { FQXUpdate = value; }
    [[nodiscard]] bool AutoUpdate() const { return FAutoUpdate; }
    void setAutoUpdate(bool value) { FAutoUpdate = value; }
    // The timer runs. A zero interval keeps it still instead of ticking without a pause.
    [[nodiscard]] bool Enabled() const { return FEnabled; }
    void setEnabled(bool value);
    // Minutes between checks (the timer's interval divided by 60000 ms).
    [[nodiscard]] int IntervalMin() const;
    void setIntervalMin(int value);
    [[nodiscard]] bool DisableAfterInfo() const { return FDisableAfterInfo; }
    void setDisableAfterInfo(bool value) { FDisableAfterInfo = value; }

    // An update was found by an automatic check (raised on the main thread).
    TOnUpdateAvailable OnUpdateAvailable;
    // An automatic download ended (raised on the main thread).
    TOnUpdateEnd OnUpdateEnd;

    // The last check found an update that can be offered.
    [[nodiscard]] bool JestUpdate() const { return FJestUpdate.load(); }
    // A check or a download thread runs.
    [[nodiscard]] bool Running() const { return FCheck.load() || FDownload.load(); }
    [[nodiscard]] QTimer *Timer() const { return FTimer; }

    // Starts a check unless one is running, a download is running or there is no engine.
    void CheckForNewVersionNow();
    // Starts a download of the update found, unless a thread runs or nothing was found.
    void DownloadUpdate();

    struct Stan;

private:
    void start(std::function<void()> work);
    void checkThread(TQXUpdate *engine);
    void downloadThread(TQXUpdate *engine);
    void ustawTimer();

    TQXUpdate *FQXUpdate = nullptr;
    bool FAutoUpdate = false;
    bool FEnabled = true;
    bool FDisableAfterInfo = true;
    QTimer *FTimer = nullptr;
    std::atomic<bool> FJestUpdate{false};
    std::atomic<bool> FCheck{false};
    std::atomic<bool> FDownload{false};
    // The engine the running thread uses, aborted when the component goes.
    std::atomic<TQXUpdate *> FUzywany{nullptr};
    std::shared_ptr<Stan> FStan;
    std::shared_ptr<CallGuard> FGuard;
    std::vector<std::thread> FWatki;
};

} // namespace pelmora
