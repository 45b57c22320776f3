// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include <QObject>

namespace pelmora {

class CallGuard;
class TQXUpdate;
class TUpdateDialogForm;

// One interactive update run in a small always-on-top window: checks, shows what the update
// brings and its size, downloads it, applies, cancels or rolls back the last update. The engine
// works on a thread of the dialog; the window is touched only on the main thread. When an update
// or a rollback has been prepared, OnAktualizacjaEnd tells the owner, which ends the program so
// that the finalizer can run.
class TQXUpdateDialog final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool AutoCloseAfterAkt READ AutoCloseAfterAkt WRITE setAutoCloseAfterAkt)
    Q_PROPERTY(bool Running READ Running)

public:
    using TNotifyEvent = std::function<void(QObject *Sender)>;

    explicit TQXUpdateDialog(QObject *AOwner = nullptr);
    // Aborts the engine and waits for a running dialog thread; the window goes with it. The
    // engine must outlive the dialog.
    ~TQXUpdateDialog() override;

    // The engine, not owned.
    [[nodiscard]] TQXUpdate *QXUpdate() const { return FQXUpdate; }
    void setQXUpdate(TQXUpdate *value) { FQXUpdate = value; }
    // After a successful download, apply it without asking.
    [[nodiscard]] bool AutoCloseAfterAkt() const { return FAutoCloseAfterAkt; }
    void setAutoCloseAfterAkt(bool value) { FAutoCloseAfterAkt = value; }
    // Raised on the main thread when an update or a rollback has been prepared.
    TNotifyEvent OnAktualizacjaEnd;

    // A dialog thread exists.
    [[nodiscard]] bool Running() const;
    // Starts a dialog thread unless one runs. Main thread only.
    void Execute();

    // The open window, or none (main thread).
    [[nodiscard]] TUpdateDialogForm *Forma() const;

    class TUpdateThread;

private:
    TQXUpdate *FQXUpdate = nullptr;
    bool FAutoCloseAfterAkt = false;
    std::shared_ptr<CallGuard> FGuard;
    std::unique_ptr<TUpdateThread> FThread;
};

} // namespace pelmora
