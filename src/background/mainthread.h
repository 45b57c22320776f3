// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include <QVariant>

namespace pelmora {

using TVariantProc = std::function<void(const QVariant &Data)>;
using TProcedureRef = std::function<void()>;

// One call handed to the main thread: a procedure with a copy of its value, or one without.
class TForceMainThreadHelpClass final
{
public:
    TForceMainThreadHelpClass(TVariantProc AProc, QVariant AData);
    explicit TForceMainThreadHelpClass(TProcedureRef AProc);

    void DoSynch() const;

private:
    QVariant FData;
    TVariantProc FVarProc;
    TProcedureRef FProcRef;
};

// Runs the procedure on the main thread and returns after it has run: directly when called there,
// otherwise queued to the main thread's event loop while the caller waits. An error raised by the
// procedure is raised again in the caller. The main thread must not be waiting for the caller.
void ForceMainThread(const TVariantProc &AProc, const QVariant &AData);
void ForceMainThread(const TProcedureRef &AProc);

template <typename T> void ForceMainThread(T *AObject, void (T::*AMethod)())
{
    ForceMainThread(TProcedureRef([AObject, AMethod] { (AObject->*AMethod)(); }));
}

} // namespace pelmora
