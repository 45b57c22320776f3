// SPDX-License-Identifier: MIT
#include "background/mainthread.h"

#include <memory>
#include <utility>

#include "background/callguard.h"

namespace pelmora {

TForceMainThreadHelpClass::TForceMainThreadHelpClass(TVariantProc AProc, QVariant AData)
    : FData(std::move(AData)), FVarProc(std::move(AProc))
{
}

TForceMainThreadHelpClass::TForceMainThreadHelpClass(TProcedureRef AProc) : FProcRef(std::move(AProc)) {}

void TForceMainThreadHelpClass::DoSynch() const
{
    if (FVarProc)
        FVarProc(FData);
    else if (FProcRef)
        FProcRef();
}

namespace {

void runOnMainThread(const TForceMainThreadHelpClass &helper)
{
    // A guard nobody closes: every call runs, however long the main thread takes to get to it.
    static const auto guard = std::make_shared<CallGuard>();
    guard->runOnMainThread([&helper] { helper.DoSynch(); });
}

} // namespace

void ForceMainThread(const TVariantProc &AProc, const QVariant &AData)
{
    runOnMainThread(TForceMainThreadHelpClass(AProc, AData));
}

void ForceMainThread(const TProcedureRef &AProc)
{
    runOnMainThread(TForceMainThreadHelpClass(AProc));
}

} // namespace pelmora
